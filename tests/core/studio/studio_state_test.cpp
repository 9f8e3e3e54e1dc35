/*
 * These tests drive one studio object through its getters, setters, buffer list, record output,
 * script log and upload task table, and compare the results with exact values and exact log
 * records. The fixture catches the log and makes a new studio for each test; a derived fixture
 * adds upload tasks and deletes them at the end. Where a test needs a buffer or task to be busy or
 * finished, it writes that status itself, so no recording or transfer has to run. Rates that the
 * setters refuse are put straight into the shared state. The last two tests own their studio
 * through a pointer, so that they can destroy it and then look at the tasks and buffers left
 * behind.
 */
#include <gtest/gtest.h>

#include <boost/thread/locks.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScriptingCore/script_error.h"
#include "built_in_defaults.h"
#include "core/binary/base64.h"
#include "core/settings/settings.h"
#include "core/studio/studio.h"
#include "support/log_capture.h"
#include "support/recording_function.h"

using tirov::audio::audio_buffer;
using tirov::audio::studio;
using tirov::http::upload_task;

// The configuration holds no audio keys: every value is the built-in default.

namespace {

// GoogleTest makes a new fixture object for each test, so every test begins with one buffer, a
// limit of ten and an empty captured log, whatever an earlier test changed.
class studio_state_test : public ::testing::Test {
protected:
    // Asks only for indexes below the current count, so reading the list never grows it. The
    // returned pointers share ownership: while the result is kept, each buffer has one more
    // reference, which matters where use_count is checked.
    std::vector<audio_buffer::ptr> all_buffers() {
        std::vector<audio_buffer::ptr> list;
        for (unsigned long i = 0; i < s.get_buffer_count(); ++i) list.push_back(s.get_buffer(i));
        return list;
    }

    // Turns a script error into its text, so that one comparison checks both that the call threw
    // and what it said. An exception of another type is not caught here and fails the test.
    static std::string script_error_of(const std::function<void()>& f) {
        try {
            f();
        } catch (const PF::script_error& e) {
            return e.what();
        }
        // This text matches no expected message, so a call that wrongly succeeds shows up as a
        // failed comparison.
        return "(nothing thrown)";
    }

    // Loaded, and its loading logged, before the log is caught: the studio's own records alone.
    const tirov::settings& store = tirov::settings::instance();
    tirov_test::log_capture log{PF::Log::LogLevel_Trace};
    // Declared after the log, so the studio is made while records are being caught and is
    // destroyed before the capture ends.
    studio s;
};

TEST_F(studio_state_test, takes_the_built_in_defaults) {
    tirov_test::expect_built_in_defaults(s);
    const std::string url = s.get_recognition_url();
    // rfind with start position 0 can match only at the very beginning, which makes this a prefix
    // test.
    EXPECT_EQ(url.rfind("http://", 0), 0u) << url;
    const std::string path = "/1/assess.wav";
    // Guards the subtraction below: the sizes are unsigned, so a shorter URL would wrap round to a
    // huge position and substr would throw.
    ASSERT_GT(url.size(), path.size());
    EXPECT_EQ(url.substr(url.size() - path.size()), path) << url;
    EXPECT_EQ(url, studio::default_recognition_url());
    EXPECT_EQ(s.get_version(), "1.1.0.0");
    EXPECT_EQ(s.get_version_detail(), "1.1.0.0");
    // Making a studio logs nothing.
    EXPECT_EQ(log.text(), "");
}

TEST_F(studio_state_test, buffers_grow_on_demand_up_to_the_limit) {
    // A new studio already holds one buffer, so index 0 is served without growth and without a log
    // record.
    const audio_buffer::ptr first = s.get_buffer(0);
    EXPECT_EQ(s.get_buffer(0), first);  // no growth for an index in the list
    EXPECT_EQ(log.text(), "");

    // Index 9 needs ten buffers; one exists, so nine are added. Ten is also the default limit, so
    // this is the highest index that works.
    const audio_buffer::ptr last = s.get_buffer(9);
    EXPECT_EQ(log.level("add more 9 lacked buffers(1 -> 10)"), "INFO");
    EXPECT_EQ(s.get_buffer_count(), 10u);
    const std::vector<audio_buffer::ptr> list = all_buffers();
    EXPECT_EQ(list.front(), first);
    EXPECT_EQ(list.back(), last);
    for (std::size_t i = 0; i < list.size(); ++i) {
        ASSERT_TRUE(list[i]) << i;
        // Compares each pair once, to show that growth makes separate buffers and does not repeat
        // one pointer.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(list[i], list[j]) << i << " " << j;
    }

    // Index 10 would need an eleventh buffer. The growth is logged before the limit is checked, so
    // the record appears although the list stays at ten.
    EXPECT_EQ(script_error_of([this] { s.get_buffer(10); }), "reach max_buffer_count limit");
    EXPECT_EQ(log.count("add more 1 lacked buffers(10 -> 11)"), 1);  // logged all the same
    EXPECT_EQ(s.get_buffer_count(), 10u);
    EXPECT_EQ(all_buffers(), list);
}

TEST_F(studio_state_test, set_buffer_count_resizes_within_the_limit) {
    // Here the limit is checked before logging, the other way round from growth through
    // get_buffer.
    EXPECT_EQ(script_error_of([this] { s.set_buffer_count(11); }), "reach max_buffer_count limit");
    EXPECT_EQ(s.get_buffer_count(), 1u);
    EXPECT_EQ(log.text(), "");  // refused before anything is logged

    s.set_buffer_count(10);  // the limit itself is allowed
    EXPECT_EQ(log.level("resize audio buffers from 1 to 10"), "INFO");
    EXPECT_EQ(s.get_buffer_count(), 10u);

    s.set_buffer_count(3);
    const std::vector<audio_buffer::ptr> three = all_buffers();
    // Setting the count it already has still writes a record, but must keep the same buffer
    // objects.
    s.set_buffer_count(3);
    EXPECT_EQ(log.count("resize audio buffers from 3 to 3"), 1);
    EXPECT_EQ(all_buffers(), three);

    // The list drops its references; a buffer lives on with whoever still holds it.
    s.set_buffer_count(0);
    EXPECT_EQ(s.get_buffer_count(), 0u);
    // One reference means that the vector in this test is the last holder. The loop binds by
    // reference because a copied pointer would raise the count to 2.
    for (const audio_buffer::ptr& b : three) EXPECT_EQ(b.use_count(), 1);

    const audio_buffer::ptr fresh = s.get_buffer(0);
    EXPECT_EQ(log.count("add more 1 lacked buffers(0 -> 1)"), 1);
    EXPECT_EQ(s.get_buffer_count(), 1u);
    // The old buffer is still held by this test, so its address cannot have been reused: a
    // different pointer proves a new buffer.
    EXPECT_NE(fresh, three[0]);
}

TEST_F(studio_state_test, set_max_buffer_count_drops_the_buffers_past_it) {
    EXPECT_EQ(script_error_of([this] { s.set_max_buffer_count(0); }), "at least keep one buffer");
    EXPECT_EQ(s.get_max_buffer_count(), 10u);

    // Six buffers under a limit lowered to four: the first four stay as the same objects and the
    // last two go.
    s.set_buffer_count(6);
    const std::vector<audio_buffer::ptr> six = all_buffers();
    s.set_max_buffer_count(4);
    EXPECT_EQ(log.level("remove buffers from 6 to max_buffer_count 4"), "INFO");
    EXPECT_EQ(s.get_max_buffer_count(), 4u);
    EXPECT_EQ(all_buffers(), std::vector<audio_buffer::ptr>(six.begin(), six.begin() + 4));
    // With a limit of 4 the highest index is 3, so index 4 and a count of 5 are the first values
    // refused.
    EXPECT_EQ(script_error_of([this] { s.get_buffer(4); }), "reach max_buffer_count limit");
    EXPECT_EQ(script_error_of([this] { s.set_buffer_count(5); }), "reach max_buffer_count limit");

    const std::string before = log.text();
    s.set_max_buffer_count(8);  // raising the limit logs nothing and keeps the list
    EXPECT_EQ(log.text(), before);
    EXPECT_EQ(s.get_max_buffer_count(), 8u);
    EXPECT_EQ(s.get_buffer_count(), 4u);
    // Index 7 needs eight buffers, exactly the raised limit, so the list may grow from four to
    // eight.
    EXPECT_NO_THROW(s.get_buffer(7));
}

TEST_F(studio_state_test, the_empty_recognition_url_brings_the_default_back) {
    const std::string configured = s.get_recognition_url();
    // The query part must come back too: the setter stores the whole text as given.
    s.set_recognition_url("http://127.0.0.1:8080/1/assess.wav?x=1");
    EXPECT_EQ(s.get_recognition_url(), "http://127.0.0.1:8080/1/assess.wav?x=1");
    s.set_recognition_url("");
    EXPECT_EQ(s.get_recognition_url(), configured);
}

TEST_F(studio_state_test, setters_store_any_usable_value_unchanged) {
    // 8000.5 has an exact binary form, so the getter can be compared with plain equality. The 0
    // frames and 64 channels are themselves ends of the accepted ranges.
    s.set_sample_rate(8000.5);
    s.set_frames_per_buffer(0);
    s.set_channels(64);
    s.set_sample_format(portaudio::FLOAT32);
    s.set_interleaved(true);
    s.set_upload_timeout(0);
    EXPECT_EQ(s.get_sample_rate(), 8000.5);
    EXPECT_EQ(s.get_frames_per_buffer(), 0u);
    EXPECT_EQ(s.get_channels(), 64u);
    EXPECT_EQ(s.get_sample_format(), portaudio::FLOAT32);
    EXPECT_TRUE(s.get_interleaved());
    EXPECT_EQ(s.get_upload_timeout(), 0u);
    EXPECT_EQ(log.text(), "");
}

// The rate, the block size and the channel count set are those a stream could take: the setters
// refuse the others with a script error that names the value, and keep the value they had.
TEST_F(studio_state_test, stream_parameter_setters_refuse_what_no_stream_takes) {
    const double inf = std::numeric_limits<double>::infinity();
    // The second member is the rate as the message prints it. NaN compares false with both limits,
    // so a check that only looks for values outside them would let it through. 768000.5 lies
    // half-way between two six-digit numbers and prints as the even one, 768000, although the
    // value itself is over the limit.
    const std::pair<double, const char*> refused_rates[] = {
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {inf, "inf"},
        {-inf, "-inf"},
        {0.0, "0"},
        {-0.0, "-0"},
        {-44100, "-44100"},
        {0.5, "0.5"},
        {768000.5, "768000"},  // six significant digits
        {1e300, "1e+300"},
        {std::numeric_limits<double>::max(), "1.79769e+308"},
    };
    for (const auto& r : refused_rates) {
        EXPECT_EQ(script_error_of([&] { s.set_sample_rate(r.first); }),
                  std::string("sample_rate ") + r.second + " refused: streams take 1 to 768000 Hz");
        // No rate has been accepted yet in this test, so the default must still be there after
        // each refusal.
        EXPECT_EQ(s.get_sample_rate(), 16000);
    }
    // 65537 is the first value past the limit. Where unsigned long has 32 bits, the last two
    // entries are the same number.
    const unsigned long refused_frames[] = {65537, 4294967295ul,
                                            std::numeric_limits<unsigned long>::max()};
    for (unsigned long frames : refused_frames) {
        EXPECT_EQ(script_error_of([&] { s.set_frames_per_buffer(frames); }),
                  "frames_per_buffer " + std::to_string(frames) +
                      " refused: streams take 0 to 65536 frames");
        EXPECT_EQ(s.get_frames_per_buffer(), 1024u);
    }
    // Zero is refused for channels, whereas zero frames per buffer is accepted below.
    for (unsigned long channels : {0ul, 65ul, std::numeric_limits<unsigned long>::max()}) {
        EXPECT_EQ(
            script_error_of([&] { s.set_channels(channels); }),
            "channels " + std::to_string(channels) + " refused: streams take 1 to 64 channels");
        EXPECT_EQ(s.get_channels(), 1u);
    }
    // Both ends of the range are included, and a fractional rate inside it is kept exactly.
    for (double rate : {1.0, 768000.0, 44100.25}) {
        s.set_sample_rate(rate);
        EXPECT_EQ(s.get_sample_rate(), rate);
    }
    for (unsigned long frames : {0ul, 1ul, 65536ul}) {
        s.set_frames_per_buffer(frames);
        EXPECT_EQ(s.get_frames_per_buffer(), frames);
    }
    for (unsigned long channels : {1ul, 64ul}) {
        s.set_channels(channels);
        EXPECT_EQ(s.get_channels(), channels);
    }
}

// Rates no setter lets through may still come from the configuration: the record information
// and every encoder give a value or a clean script error for them.
TEST_F(studio_state_test, unusable_rates_give_record_information_or_a_clean_encoding_error) {
    const double inf = std::numeric_limits<double>::infinity();
    {
        const audio_buffer::ptr b = s.get_buffer(0);
        // boost::mutex is not recursive, so the inner scope releases the buffer before the studio
        // is called on it.
        boost::lock_guard<boost::mutex> lock(b->mutex);
        b->samples.assign(4000, 1000);
    }
    // The last two rates are 2^32 and 2^64, the first values too large for unsigned 32-bit and
    // 64-bit integers. Converting a double to an integer type that cannot hold it is undefined in
    // C++, so an encoder has to check the rate before it converts.
    const double rates[] = {std::numeric_limits<double>::quiet_NaN(),
                            inf,
                            -inf,
                            0.0,
                            -0.0,
                            -16000,
                            1e-300,
                            0.5,
                            1e300,
                            std::numeric_limits<double>::max(),
                            4294967296.0,
                            18446744073709551616.0};
    for (double rate : rates) {
        SCOPED_TRACE(rate);
        // The pointer to member selects the field to write. This path goes round the range check
        // of set_sample_rate.
        s.state()->set_parameter(&tirov::audio::stream_parameters::sample_rate, rate);
        const std::map<std::string, std::string> info = s.get_record_info(0);
        EXPECT_EQ(info.at("count"), "4000");
        EXPECT_FALSE(info.at("sample_rate").empty());
        EXPECT_FALSE(info.at("time").empty());
        for (const char* format : {"raw", "wav", "wav_dvi_adpcm", "spx", "opus", "mp3"}) {
            // Either outcome passes: some encoded text, or a script error that mentions the sample
            // rate. Any other exception, or an empty result, fails.
            try {
                const std::string encoded = s.get_record(0, format, nullptr);
                EXPECT_FALSE(encoded.empty()) << format;
            } catch (const PF::script_error& e) {
                EXPECT_NE(std::string(e.what()).find("sample rate"), std::string::npos)
                    << format << ": " << e.what();
            }
        }
    }
}

// ---- record information ----

TEST_F(studio_state_test, record_info_of_a_new_buffer) {
    const std::map<std::string, std::string> expected = {
        {"status", "0"}, {"vad_statistics", ""}, {"sample_rate", "16000"}, {"count", "0"},
        {"time", "0"},   {"channels", "1"},      {"interleaved", "0"},
    };
    // Asking for information on index 3 grows the list from one to four buffers, just as
    // get_buffer would. Comparing the whole map also catches a key too many.
    EXPECT_EQ(s.get_record_info(3), expected);
    EXPECT_EQ(s.get_buffer_count(), 4u);
    EXPECT_EQ(log.count("add more 3 lacked buffers(1 -> 4)"), 1);
    EXPECT_EQ(script_error_of([this] { s.get_record_info(10); }), "reach max_buffer_count limit");
}

TEST_F(studio_state_test, record_info_describes_the_samples_with_the_current_parameters) {
    const audio_buffer::ptr b = s.get_buffer(0);
    {
        boost::lock_guard<boost::mutex> lock(b->mutex);
        // 24000 samples at 16000 per second give the 1.5 seconds expected below.
        b->samples.assign(24000, 7);
        b->status = tirov::audio::status_playing;
    }
    std::map<std::string, std::string> info = s.get_record_info(0);
    EXPECT_EQ(info["count"], "24000");
    EXPECT_EQ(info["time"], "1.5");
    EXPECT_EQ(info["status"], "2");

    // The samples stay as they are; only the studio's parameters change. The time is count divided
    // by rate, 24000 / 22050.5 = 1.08841, and the two channels do not halve it.
    s.set_sample_rate(22050.5);
    s.set_channels(2);
    s.set_interleaved(true);
    info = s.get_record_info(0);
    EXPECT_EQ(info["sample_rate"], "22050.5");
    EXPECT_EQ(info["time"], "1.08841");  // six significant digits
    EXPECT_EQ(info["channels"], "2");
    EXPECT_EQ(info["interleaved"], "1");

    // A rate the setter refuses may still come from the configuration.
    s.state()->set_parameter(&tirov::audio::stream_parameters::sample_rate, 0.01);
    // 24000 / 0.01 is 2400000, which has seven digits and so is printed with an exponent.
    EXPECT_EQ(s.get_record_info(0)["time"], "2.4e+06");
    // Nothing is really playing, so the status set by hand is put back before the studio is
    // destroyed.
    b->status = tirov::audio::status_idle;
}

// ---- the Base64 record ----

TEST_F(studio_state_test, get_record_encodes_then_base64_encodes_and_never_calls_back) {
    const tirov_test::recording_function::ptr callback = tirov_test::recording_function::make();

    const std::string wav = s.get_record(0, "wav", callback);
    // Base64 turns each group of three bytes into four characters: 44 bytes need 15 groups, the
    // last one padded, which makes 60 characters.
    EXPECT_EQ(wav.size(), 60u);  // the bare 44-byte header
    const std::string header = tirov::base64_decode(wav);
    ASSERT_EQ(header.size(), 44u);
    EXPECT_EQ(header.substr(0, 4), "RIFF");
    EXPECT_EQ(header.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(static_cast<unsigned char>(header[22]), 1u);  // channels
    // The rate is stored low byte first: 16000 is 0x3E80, so the bytes are 0x80 and 0x3E, and 128
    // + 62 * 256 = 16000. Without the casts, 0x80 would be negative where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(header[24]) | static_cast<unsigned char>(header[25]) << 8,
              16000);
    EXPECT_EQ(static_cast<unsigned char>(header[34]), 16u);  // bits per sample

    // Raw output has no header, so an empty buffer gives an empty text and not an error.
    EXPECT_EQ(s.get_record(0, "raw", callback), "");
    {
        const audio_buffer::ptr b = s.get_buffer(0);
        boost::lock_guard<boost::mutex> lock(b->mutex);
        b->samples = {1, -2, 0x7fff};
    }
    // The samples become the little-endian bytes 01 00 FE FF FF 7F; the first three encode to
    // "AQD+" and the last three to "//9/".
    EXPECT_EQ(s.get_record(0, "raw", callback), "AQD+//9/");
    EXPECT_EQ(log.level("got 3 samples"), "DEBUG");
    EXPECT_EQ(log.level("encoded to binary 6"), "DEBUG");

    EXPECT_TRUE(callback->calls().empty());
}

TEST_F(studio_state_test, an_unknown_format_fails_after_the_buffer_lookup) {
    // Looking up index 4 grows the list to five buffers before the format name is found to be
    // wrong.
    EXPECT_EQ(script_error_of([this] { s.get_record(4, "ogg", nullptr); }),
              "wrong encoding type ogg");
    EXPECT_EQ(s.get_buffer_count(), 5u);  // the new index has grown the list all the same
    EXPECT_EQ(script_error_of([this] { s.get_record(0, "", nullptr); }), "wrong encoding type ");
    // Format names are case-sensitive.
    EXPECT_EQ(script_error_of([this] { s.get_record(0, "WAV", nullptr); }),
              "wrong encoding type WAV");
    EXPECT_EQ(log.count("got 0 samples"), 0);  // no buffer was read
    // Both arguments are bad here; the buffer error wins because the lookup comes first.
    EXPECT_EQ(script_error_of([this] { s.get_record(10, "ogg", nullptr); }),
              "reach max_buffer_count limit");
}

// ---- the script log ----

TEST_F(studio_state_test, log_writes_at_the_named_level) {
    struct level_case {
        const char* type;
        const char* message;
        const char* record;  // the text after the thread prefix
        const char* level;
    };
    const level_case cases[] = {
        {"trace", "at trace", "at trace", "TRACE"},
        {"debug", "at debug", "at debug", "DEBUG"},
        {"info", "at info", "at info", "INFO"},
        {"warn", "at warn", "at warn", "WARN"},
        {"error", "at error", "at error", "ERROR"},
        {"fatal", "at fatal", "at fatal", "ERROR"},  // fatal is written at the error level
        // The message is never a format: percent signs stay as they are.
        {"info", "50% done, %1% left", "50% done, %1% left", "INFO"},
        {"INFO", "x", "unknown log type INFO of message x", "WARN"},
        {"", "y", "unknown log type  of message y", "WARN"},
        {"Warn", "z %1% 5%", "unknown log type Warn of message z %1% 5%", "WARN"},
    };
    for (const level_case& c : cases) {
        s.log(c.type, c.message);
        EXPECT_EQ(log.level(c.record), c.level) << '"' << c.type << "\" " << c.message;
        // The count is of records whose whole text equals the message. A known type writes the
        // bare message once; an unknown type writes it only inside the warning, so the count is 0.
        EXPECT_EQ(log.count(c.message), c.record == std::string(c.message) ? 1 : 0)
            << '"' << c.type << "\" " << c.message;
    }
}

// ---- upload tasks ----

class studio_tasks : public studio_state_test {
protected:
    // This runs before the base fixture's members are destroyed, so the studio still exists while
    // its tasks are deleted.
    ~studio_tasks() override {
        for (upload_task* t : tasks) delete t;  // each leaves the table
    }

    // Remembers each task so that the destructor can delete it. A test that deletes one itself
    // must also take it out of the vector.
    upload_task* make(int timeout) {
        tasks.push_back(s.generate_task(timeout));
        return tasks.back();
    }

    // Takes the task's own lock, so a caller must not already hold it.
    static int status_of(upload_task* t) {
        boost::lock_guard<boost::mutex> lock(t->mutex);
        return t->status;
    }

    std::size_t listed() {
        boost::lock_guard<boost::mutex> lock(s.state()->tasks()->mutex);
        return s.state()->tasks()->tasks.size();
    }

    std::vector<upload_task*> tasks;
};

TEST_F(studio_tasks, tasks_get_rising_ids_the_time_out_and_a_place_in_the_table) {
    struct timeout_case {
        int given;
        int expected;
    };
    // A negative time-out stands for the studio's upload time-out, 60 by default; 0 is kept as 0
    // and does not mean the default.
    const timeout_case cases[] = {{-1, 60}, {0, 0}, {5, 5}, {-100, 60}};
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        upload_task* t = make(cases[i].given);
        EXPECT_EQ(t->id, static_cast<int>(i));
        EXPECT_EQ(t->timeout, cases[i].expected) << cases[i].given;
        EXPECT_EQ(status_of(t), upload_task::running);  // a cancel can come at once
        EXPECT_EQ(t->owner, s.state()->tasks());
        // The lock lasts until the end of this pass only: the next task has to enter the same
        // table.
        boost::lock_guard<boost::mutex> lock(t->owner->mutex);
        EXPECT_EQ(t->owner->tasks.at(t->id), t);
    }
    // The changed default applies to a task made after it with a negative time-out.
    s.set_upload_timeout(7);
    EXPECT_EQ(make(-1)->timeout, 7);

    // A finished task leaves the table; its id is never given again.
    delete tasks[0];
    // Also keeps the fixture's destructor from deleting this task a second time.
    tasks.erase(tasks.begin());
    EXPECT_EQ(listed(), 4u);
    // Five tasks have had ids 0 to 4, so the next is 5, although only four are still listed.
    EXPECT_EQ(make(0)->id, 5);
}

TEST_F(studio_tasks, cancel_upload_asks_a_running_task_once) {
    upload_task* first = make(0);
    upload_task* second = make(0);

    EXPECT_FALSE(s.cancel_upload(99));
    EXPECT_EQ(log.level("no task(99)"), "ERROR");

    EXPECT_TRUE(s.cancel_upload(first->id));
    EXPECT_EQ(log.level("task(0) canceling"), "INFO");  // the cancel was taken: no error
    EXPECT_EQ(status_of(first), upload_task::cancel_requested);
    EXPECT_EQ(status_of(second), upload_task::running);

    // Only a running task can be cancelled. The first call moved this one on to cancel_requested,
    // which the message shows as status(2), so the second call fails and changes nothing.
    EXPECT_FALSE(s.cancel_upload(first->id));
    EXPECT_EQ(log.level("invalid task(0) status(2)"), "ERROR");
    EXPECT_EQ(status_of(first), upload_task::cancel_requested);

    {
        // Marks the task finished by hand, under its lock, while it is still in the table: it is
        // found, but refused with status(4).
        boost::lock_guard<boost::mutex> lock(second->mutex);
        second->status = upload_task::finished;
    }
    EXPECT_FALSE(s.cancel_upload(second->id));
    EXPECT_EQ(log.count("invalid task(1) status(4)"), 1);
    EXPECT_EQ(status_of(second), upload_task::finished);
}

TEST_F(studio_tasks, a_negative_id_cancels_every_running_task_and_only_those) {
    // Cancelling all succeeds even with an empty table, unlike a cancel by an id that is not
    // there.
    EXPECT_TRUE(s.cancel_upload(-1));  // none at all

    upload_task* running = make(0);
    upload_task* cancelled = make(0);
    upload_task* finished = make(0);
    upload_task* also_running = make(0);
    {
        boost::lock_guard<boost::mutex> lock(cancelled->mutex);
        cancelled->status = upload_task::cancelled;
    }
    {
        boost::lock_guard<boost::mutex> lock(finished->mutex);
        finished->status = upload_task::finished;
    }
    // The two tasks that are no longer running must keep their status, and their presence does not
    // make the call fail.
    EXPECT_TRUE(s.cancel_upload(-1));
    EXPECT_EQ(status_of(running), upload_task::cancel_requested);
    EXPECT_EQ(status_of(cancelled), upload_task::cancelled);
    EXPECT_EQ(status_of(finished), upload_task::finished);
    EXPECT_EQ(status_of(also_running), upload_task::cancel_requested);
    // Any negative id means all tasks. None is running by now, and the call still succeeds.
    EXPECT_TRUE(s.cancel_upload(-5));
    // A cancel only changes the status; a task stays listed until it is deleted.
    EXPECT_EQ(listed(), 4u);
}

TEST(studio_lifetime, destroying_a_studio_cancels_its_uploads_which_outlive_it) {
    tirov_test::log_capture log{PF::Log::LogLevel_Trace};
    std::unique_ptr<studio> s(new studio);
    upload_task* running = s->generate_task(0);
    upload_task* finished = s->generate_task(0);
    finished->status = upload_task::finished;
    // This pointer keeps the table alive after the studio has gone, so that the tasks can still
    // leave it and the test can see it empty.
    const tirov::http::upload_task_table::ptr table = running->owner;
    s.reset();

    EXPECT_EQ(running->status, upload_task::cancel_requested);
    EXPECT_EQ(finished->status, upload_task::finished);
    delete running;  // as the upload does once libcurl returns
    delete finished;
    EXPECT_TRUE(table->tasks.empty());
}

// A studio that goes asks every running action of its buffers to stop at once, also where the
// audio thread or a worker holds the buffer's lock just then: nobody holds it across device
// work, so the wait is short.
TEST(studio_lifetime, destroying_a_studio_stops_every_running_action_also_on_a_busy_buffer) {
    tirov_test::log_capture log{PF::Log::LogLevel_Trace};
    std::unique_ptr<studio> s(new studio);
    // The test's own references keep the three buffers alive, so their stop flags can be read
    // after the studio is destroyed.
    const audio_buffer::ptr idle = s->get_buffer(0), busy = s->get_buffer(1),
                            playing = s->get_buffer(2);
    busy->status = tirov::audio::status_recording;
    playing->status = tirov::audio::status_playing;

    // Holds the busy buffer's lock from before the destruction until it has returned, or half
    // a second at most: a destruction that skips a busy buffer finds it held.
    std::promise<void> held, destroyed;
    // The thread takes its own copy of the buffer pointer, but refers to the promises, so it has
    // to be joined before they go out of scope.
    std::thread holder([&held, &destroyed, busy] {
        boost::lock_guard<boost::mutex> lock(busy->mutex);
        held.set_value();
        // The time limit prevents a deadlock: the destruction may be waiting for this lock, while
        // the promise is fulfilled only after the destruction has returned.
        destroyed.get_future().wait_for(std::chrono::milliseconds(500));
    });
    // Waits until the lock is really held; otherwise the studio could be gone before the buffer
    // was ever busy.
    held.get_future().wait();
    s.reset();
    destroyed.set_value();
    holder.join();

    // A buffer with no action running is not asked to stop.
    EXPECT_FALSE(idle->stop_request);
    EXPECT_TRUE(busy->stop_request);
    EXPECT_TRUE(playing->stop_request);
}

}  // namespace
