// Recording, playback, stop, record data and the script log, as a page uses them, on real
// PortAudio with the ALSA test devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/binary/base64.h"
#include "studio_page.h"
#include "support/audio_samples.h"
#include "support/log_capture.h"

using pf_test::describe;
using tirov_test::call;
using tirov_test::calls_of;
using tirov_test::fake_page_object_ptr;
using tirov_test::page_funchost;
using tirov_test::put_setting;

// Lets an expected call list be written in place, as in texts{"[true]"}, and compared whole with
// calls_of, so an extra or missing call fails the comparison too.
typedef std::vector<std::string> texts;

namespace {

// Longer than any recording here (10 s at most). Past the end of its file the capture device
// hands on what its ring buffer happens to hold, which ALSA does not clear: silence only while
// that memory was never used before.
const std::vector<short> silence(11 * 16000, 0);

// Both helpers lean on buffer 0: record() uses it when the options give no usable index, and
// recorded_seconds() reads nothing else. A case that records into another buffer has to ask info()
// for its count itself.
class audio_members : public tirov_test::studio_page {
protected:
    // Records silence with these options until the detector ends it; the completion list.
    PF::VariantList record(PF::VariantMap options) {
        // A fresh function object for each recording, so the wait below cannot be satisfied by the
        // completion of an earlier one.
        const fake_page_object_ptr complete = page_function("complete");
        options["callback"] = complete;
        // The cap ends the recording even if the detector does not. It has to stay below the 20
        // seconds called() waits and below the 11 seconds of prepared silence.
        if (!options.count("vad_max")) options["vad_max"] = 10;
        // start_record returns before the recording is over; the result arrives later through the
        // callback. EXPECT is used because gtest's ASSERT macros return without a value, which
        // does not compile in a function that returns a list.
        EXPECT_EQ(call(api, "start_record", {options}), "nothing");
        EXPECT_TRUE(called(complete));
        // Without a completion the list is empty, so a caller's at(0) throws instead of reading
        // past the end.
        return complete->calls().empty() ? PF::VariantList() : complete->calls().at(0).args;
    }
    // Seconds of silence the last recording of buffer 0 holds.
    double recorded_seconds() { return std::stod(info(0, "count")) / 16000; }
};

}  // namespace

TEST_F(audio_members, a_page_records_with_level_calls_and_one_completion_list) {
    start_audio(tirov_test::speech());
    const fake_page_object_ptr complete = page_function("complete");
    const fake_page_object_ptr level = page_function("level");
    EXPECT_EQ(call(api, "start_record",
                   {PF::VariantMap{{"callback", complete},
                                   {"volumn", level},
                                   {"index", 1},
                                   {"vad_max", 10},
                                   {"vad_statistic", true},
                                   {"vad_clip", true}}}),
              "nothing");
    ASSERT_TRUE(called(complete));
    // Gives a surplus completion or a late level call 50 ms to arrive; without it the checks on
    // the call count and on the last call could pass too early.
    settle();

    ASSERT_EQ(complete->calls().size(), 1u);
    const PF::VariantList done = complete->calls()[0].args;
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(describe(done[0]), "true");
    EXPECT_FALSE(done[1].cast<std::string>().empty());
    EXPECT_EQ(info(1, "vad_statistics"), done[1].cast<std::string>());

    // A level for each block, 0 to 100, every one before the completion.
    const auto levels = level->calls();
    ASSERT_GT(levels.size(), 10u);
    for (const auto& c : levels) {
        ASSERT_EQ(c.args.size(), 1u);
        const int value = c.args[0].cast<int>();
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 100);
    }
    // The range check alone would accept a meter stuck at 0, so at least one block of the speech
    // has to rise above 10.
    EXPECT_TRUE(std::any_of(levels.begin(), levels.end(),
                            [](const auto& c) { return c.args[0].template cast<int>() > 10; }));
    // The host's list holds the calls of both functions in one sequence, so the completion being
    // last means no level call followed it, even while settling.
    EXPECT_EQ(host->page_calls().back().func.get(), complete.get());

    // Trimmed to the speech; the record reads back as Base64 in the asked encoding.
    const std::size_t count = std::stoul(info(1, "count"));
    // The count is in samples at 16000 a second: more than one second was kept, yet less than the
    // whole input, so something was clipped.
    EXPECT_GT(count, 16000u);
    EXPECT_LT(count, tirov_test::speech().size());
    const std::string raw = tirov::base64_decode(
        api->Invoke("get_record", {PF::VariantMap{{"index", 1}, {"format", "raw"}}})
            .cast<std::string>());
    // Samples are 16 bits wide, so 20000 of them would decode to 40000 bytes.
    EXPECT_EQ(raw.size(), count * 2);
    const std::string wav = tirov::base64_decode(
        api->Invoke("get_record", {PF::VariantMap{{"index", 1}, {"format", "wav"}}})
            .cast<std::string>());
    // The WAV form is a 44-byte header followed by the same sample bytes as the raw form.
    EXPECT_EQ(wav.size(), 44 + count * 2);
    EXPECT_EQ(wav.compare(44, std::string::npos, raw), 0);
}

TEST_F(audio_members, key_callbacks_are_applied_and_released_through_the_host) {
    start_audio(silence);
    page_funchost funchost(host);
    // The function host has to be set before recording starts, because the callbacks below are
    // keys, "done" and 5, and not function objects.
    call(api, "set_jskey_funchost", {funchost.object});
    call(api, "start_record",
         {PF::VariantMap{{"callback", "done"}, {"volumn", 5}, {"vad_wait", 0.3}}});
    // Both keys are released once their function objects are dropped.
    ASSERT_TRUE(run_until(*host, [&] {
        const texts calls = calls_of(*funchost.object);
        return std::count(calls.begin(), calls.end(), "release_function[\"5\"]") == 1 &&
               std::count(calls.begin(), calls.end(), "release_function[\"done\"]") == 1;
    }));

    const texts calls = calls_of(*funchost.object);
    const auto done = std::find(calls.begin(), calls.end(), "apply_function[\"done\",[true,\"\"]]");
    ASSERT_NE(done, calls.end()) << ::testing::PrintToString(calls);
    // Silence gives level 0, and the numeric key 5 reaches the function host as the string "5".
    EXPECT_EQ(calls.front(), "apply_function[\"5\",[0]]");
    const auto level_release = std::find(calls.begin(), calls.end(), "release_function[\"5\"]");
    // Every level apply comes before its key's release.
    EXPECT_EQ(std::find(level_release, calls.end(), "apply_function[\"5\",[0]]"), calls.end());
    EXPECT_LT(done, std::find(calls.begin(), calls.end(), "release_function[\"done\"]"));
}

TEST_F(audio_members, a_stop_ends_the_recording_and_a_new_one_starts) {
    start_audio(silence);
    const fake_page_object_ptr first = page_function("first");
    const fake_page_object_ptr stopped = page_function("stopped");
    // With all three durations at 600 seconds the recording cannot end by itself within the 20
    // seconds called() waits, so its completion must come from the stop.
    call(api, "start_record",
         {PF::VariantMap{
             {"callback", first}, {"vad_gap", 600}, {"vad_wait", 600}, {"vad_max", 600}}});
    call(api, "stop", {PF::VariantMap{{"callback", stopped}}});
    ASSERT_TRUE(called(stopped));
    ASSERT_TRUE(called(first));
    EXPECT_EQ(calls_of(*stopped), texts{"[true]"});
    // A stopped recording reports success with an empty statistics text, just like one that ran to
    // its end.
    EXPECT_EQ(calls_of(*first), texts{"[true,\"\"]"});

    // The buffer is free again: a new recording runs to its end; a stop finds it idle.
    EXPECT_EQ(describe(record({{"vad_wait", 0.2}}).at(0)), "true");
    const fake_page_object_ptr again = page_function("again");
    // The index is given as text here and still selects buffer 0, the one just recorded.
    call(api, "stop", {PF::VariantMap{{"callback", again}, {"index", "0"}}});
    ASSERT_TRUE(called(again));
    EXPECT_EQ(calls_of(*again),
              texts{"[false,\"" + text_of("AUDIO_BUFFER_ALREADY_STOPPED") + "\"]"});
}

TEST_F(audio_members, a_second_recording_on_a_busy_buffer_stops_the_first) {
    start_audio(silence);
    const fake_page_object_ptr first = page_function("first");
    call(api, "start_record",
         {PF::VariantMap{{"callback", first}, {"vad_wait", 600}, {"vad_max", 600}}});
    // Neither call names an index, so both use the same buffer. The second recording is accepted
    // without an explicit stop and runs to its own end.
    EXPECT_EQ(describe(record({{"vad_wait", 0.2}}).at(0)), "true");
    ASSERT_TRUE(called(first));
    EXPECT_EQ(calls_of(*first), texts{"[true,\"\"]"});
}

TEST_F(audio_members, a_page_plays_a_buffer_back_with_level_calls) {
    start_audio(silence);
    // fill() fails with ASSERT, which leaves only fill() itself; this wrapper ends the test as
    // well, so an unfilled buffer is not played.
    ASSERT_NO_FATAL_FAILURE(fill(2, tirov_test::speech()));
    const fake_page_object_ptr complete = page_function("complete");
    const fake_page_object_ptr level = page_function("level");
    // "volume", with an e, is not the level callback.
    const fake_page_object_ptr ignored = page_function("ignored");
    // The index 2.0 is a floating-point number and still selects buffer 2, filled above.
    call(api, "playback",
         {PF::VariantMap{
             {"callback", complete}, {"volumn", level}, {"volume", ignored}, {"index", 2.0}}});
    ASSERT_TRUE(called(complete));
    EXPECT_EQ(calls_of(*complete), texts{"[true]"});
    // One level for each block of 1024 samples, rounded up so that a partial last block counts:
    // 2049 samples give (2049 + 1023) / 1024 = 3 calls.
    EXPECT_EQ(level->calls().size(), (tirov_test::speech().size() + 1023) / 1024);
    EXPECT_TRUE(ignored->calls().empty());
}

// The detector's durations from the options, else from the configuration: with silence coming
// in, a recording ends once its wait has passed.
TEST_F(audio_members, detector_options_fall_back_to_the_configuration) {
    start_audio(silence);
    put_setting("audio.vad_wait", std::string("0.6"));
    const struct {
        bool given;
        PF::variant wait;
        double seconds;
    } cases[] = {
        {true, 0.25, 0.25},
        {true, std::string("0.25"), 0.25},
        {true, std::string("abc"), 0.6},
        {true, PF::variant_detail::null(), 0.6},
        {false, PF::variant(), 0.6},
    };
    for (const auto& c : cases) {
        PF::VariantMap options;
        // A missing option and a null one are separate cases; both must end at the configured 0.6.
        if (c.given) options["vad_wait"] = c.wait;
        ASSERT_EQ(describe(record(options).at(0)), "true");
        // The tolerance keeps the outcomes apart: 0.25 accepts 0.10 to 0.40 and 0.6 accepts 0.45
        // to 0.75, so a wrong source for the wait cannot pass.
        EXPECT_NEAR(recorded_seconds(), c.seconds, 0.15) << describe(c.wait);
    }
    put_setting("audio.vad_wait", boost::none);
}

TEST_F(audio_members, flags_read_their_words_and_fall_back_to_the_configuration) {
    start_audio(tirov_test::speech());  // each recording reads it from its start
    // With the configuration at true, a false result can only come from the option. An unknown
    // word such as "maybe" therefore counts as false and does not fall back, unlike an unreadable
    // duration.
    put_setting("audio.vad_statistic", std::string("true"));
    const struct {
        PF::variant statistic;
        bool kept;
    } cases[] = {
        {true, true},
        {std::string("Yes"), true},
        {std::string("no"), false},
        {0, false},
        {PF::variant_detail::null(), true},  // the configuration's value
        {std::string("maybe"), false},
    };
    for (const auto& c : cases) {
        const PF::VariantList done = record({{"vad_max", 1.5}, {"vad_statistic", c.statistic}});
        // The completion list keeps two entries even without statistics; the second is then an
        // empty text.
        ASSERT_EQ(done.size(), 2u);
        EXPECT_EQ(done[1].cast<std::string>().empty(), !c.kept) << describe(c.statistic);
    }
    put_setting("audio.vad_statistic", boost::none);
}

TEST_F(audio_members, an_option_that_does_not_convert_is_logged_and_gives_its_default) {
    start_audio(silence);
    // The capture has to exist before the recording, since the warnings are written while the
    // options are read.
    tirov_test::log_capture log;
    const PF::VariantList done =
        record({{"index", "abc"}, {"vad_wait", 0.2}, {"vad_statistic", PF::VariantList{1}}});
    EXPECT_EQ(describe(done.at(0)), "true");
    EXPECT_NE(info(0, "count"), "0");  // index 0
    const std::string text = log.text();
    EXPECT_NE(text.find("option index ignored: cannot convert from "), std::string::npos) << text;
    EXPECT_NE(text.find("option vad_statistic ignored: cannot convert from "), std::string::npos);
    // vad_wait converts, so it must leave no warning; only the failing options are named.
    EXPECT_EQ(text.find("option vad_wait ignored"), std::string::npos);
    EXPECT_NE(text.find("] WARN "), std::string::npos);
}

TEST_F(audio_members, get_record_encodes_the_buffer_inside_the_call) {
    // A missing format is reported like an empty name, hence the message ending in a space. Index
    // 10 is refused by the limit, while index 5 is accepted and a null callback does not hinder
    // the returned text.
    const struct {
        PF::VariantMap options;
        std::string outcome;  // "" for Base64 text
    } cases[] = {
        {{}, "script_error: wrong encoding type "},
        {{{"format", "xyz"}}, "script_error: wrong encoding type xyz"},
        {{{"format", "wav"}}, ""},
        {{{"format", "raw"}, {"index", 10}}, "script_error: reach max_buffer_count limit"},
        {{{"format", "wav"}, {"index", 5}, {"callback", PF::variant_detail::null()}}, ""},
    };
    for (const auto& c : cases) {
        const std::string got = call(api, "get_record", {c.options});
        if (c.outcome.empty()) {
            // call() gives only a description, so the text itself is fetched by a second Invoke.
            // The buffer is empty, which leaves just the 44-byte WAV header.
            EXPECT_EQ(
                tirov::base64_decode(api->Invoke("get_record", {c.options}).cast<std::string>())
                    .size(),
                44u)
                << got;
        } else {
            EXPECT_EQ(got, c.outcome);
        }
    }
    // Index 5 grew the buffer list.
    EXPECT_EQ(api->GetProperty("buffer_count").convert_cast<unsigned long>(), 6u);
}

TEST_F(audio_members, the_script_log_writes_at_the_named_level) {
    // Capturing from trace level up keeps the info message from being filtered out.
    tirov_test::log_capture log{PF::Log::LogLevel_Trace};
    call(api, "log", {"info", "page says hello"});
    call(api, "log", {"WARN", "shouting"});
    call(api, "log", {"fatal", "the end"});
    EXPECT_EQ(log.level("page says hello"), "INFO");
    // Level names are matched by case: "WARN" is not recognised, and the level seen here belongs
    // to the notice about the unknown type.
    EXPECT_EQ(log.level("unknown log type WARN of message shouting"), "WARN");
    // "fatal" is an accepted name but is written at the error level.
    EXPECT_EQ(log.level("the end"), "ERROR");
}

TEST_F(audio_members, the_device_list_names_the_test_devices) {
    start_audio(silence);
    const fake_page_object_ptr got = page_function("got");
    const PF::VariantList devices = api->Invoke("get_devices", {got}).cast<PF::VariantList>();
    EXPECT_EQ(describe(api->GetProperty("devices")), describe(devices));
    std::vector<std::string> names;
    int chosen_inputs = 0;
    for (const PF::variant& d : devices) {
        const PF::VariantMap device = d.cast<PF::VariantMap>();
        names.push_back(device.at("name").cast<std::string>());
        // count() gives 0 or 1 for a map, so the sum is the number of devices marked as the chosen
        // input.
        chosen_inputs += device.count("choosed_input");
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "tirov_capture"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "tirov_playback"), names.end());
    EXPECT_EQ(chosen_inputs, 1);
    // The same list is delivered three ways: returned at once, readable as a property, and passed
    // to the callback, which needs the main loop to run first.
    ASSERT_TRUE(called(got));
    EXPECT_EQ(describe(got->calls().at(0).args.at(0)), describe(devices));
}
