// Settings, information and record information, and every member's synchronous errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "studio_page.h"
#include "support/put_setting.h"

using pf_test::describe;
using pf_test::ended;
using tirov_test::call;
using tirov_test::calls_of;
using tirov_test::fake_page_object_ptr;
using tirov_test::put_setting;

// Calls the scripting object's getters, setters and other members, and checks the returned text,
// the callback's arguments and the stored property against tables. Values are set by member call
// or by property, then read back through the property, so the two ways in are held to the same
// result. The fixture's helper runs the page until the callback arrives and joins its arguments to
// the member's result. Refused calls are checked for their error text and for leaving the stored
// values as they were.
typedef std::vector<std::string> texts;

namespace {

class settings_members : public tirov_test::studio_page {
protected:
    // One test sets the policy to "all"; clearing it here keeps that from reaching the tests that
    // follow.
    ~settings_members() override { put_setting("system.file_permission", boost::none); }

    // The member's result, and what its callback received, as "<result> <arguments>".
    std::string with_callback(const std::string& member, PF::VariantList args) {
        // The callback goes in as the last argument. The list is a copy, so the caller's arguments
        // do not change.
        const fake_page_object_ptr callback = page_function("callback");
        args.push_back(callback);
        const std::string result = call(api, member, args);
        if (!callback->calls().empty()) return "called inside the member";
        // A call that failed is not expected to call back, so an outcome containing "error: " gets
        // no waiting time, while others get up to five seconds.
        run_until(
            *host, [&] { return !callback->calls().empty(); },
            std::chrono::milliseconds(result.find("error: ") == std::string::npos ? 5000 : 0));
        // Running on after the first call lets a second one arrive, which the result then shows as
        // " and more".
        settle();
        const texts calls = calls_of(*callback);
        return result + (calls.empty() ? "" : " " + calls.front()) +
               (calls.size() > 1 ? " and more" : "");
    }
};

// The address in force before one is set, and again after an empty text is set.
const std::string recognition_default = "http://assess.dunvik.invalid/1/assess.wav";

}  // namespace

TEST_F(settings_members, getters_answer_and_pass_their_value_to_the_callback) {
    const struct {
        const char* member;
        const char* property;
        std::string value;
    } cases[] = {
        {"get_version", "version", "\"1.1.0.0\""},
        {"get_version_detail", "version_detail", "\"1.1.0.0\""},
        {"get_log_level", "log_level", "\"warn\""},
        {"get_lang", "lang", "\"en_US\""},
        {"get_buffer_count", "buffer_count", "1"},
        {"get_max_buffer_count", "max_buffer_count", "10"},
        {"get_sample_rate", "sample_rate", "16000"},
        {"get_frames_per_buffer", "frames_per_buffer", "1024"},
        {"get_upload_timeout", "upload_timeout", "60"},
        {"get_recognition_url", "recognition_url", "\"" + recognition_default + "\""},
    };
    for (const auto& c : cases) {
        // The same value is expected twice, as the return value and as the callback's single
        // argument, for example "1 [1]".
        EXPECT_EQ(with_callback(c.member, {}), c.value + " [" + c.value + "]") << c.member;
        EXPECT_EQ(describe(api->GetProperty(c.property)), c.value) << c.property;
        // A null callback is accepted and treated as none given.
        EXPECT_EQ(call(api, c.member, {PF::variant_detail::null()}), c.value) << c.member;
    }
    // The log file's path is not fixed in the test, so the property supplies the value that the
    // member must repeat.
    const std::string log_file = describe(api->GetProperty("log_file"));
    EXPECT_EQ(with_callback("get_log_file", {}), log_file + " [" + log_file + "]");
    // Ten table rows and the log file make eleven page calls; the calls with a null callback must
    // add nothing.
    EXPECT_EQ(host->page_calls().size(), std::size(cases) + 1);  // none for a null callback
}

TEST_F(settings_members, setters_store_the_value_then_call_back_without_arguments) {
    // The stored text shows the conversions: a sample rate keeps its fraction, the text "256"
    // becomes a number, and a time-out of 0 is stored as 0.
    const struct {
        const char* member;
        PF::variant value;
        const char* property;
        std::string stored;
    } cases[] = {
        {"set_buffer_count", 4, "buffer_count", "4"},
        {"set_sample_rate", 8000.5, "sample_rate", "8000.5"},
        {"set_frames_per_buffer", std::string("256"), "frames_per_buffer", "256"},
        {"set_upload_timeout", 0, "upload_timeout", "0"},
        {"set_recognition_url", std::string("http://other.test/x"), "recognition_url",
         "\"http://other.test/x\""},
        {"set_recognition_url", std::string(), "recognition_url",
         "\"" + recognition_default + "\""},
    };
    for (const auto& c : cases) {
        // "nothing []" means no return value and a callback called with an empty list.
        EXPECT_EQ(with_callback(c.member, {c.value}), "nothing []") << c.member;
        EXPECT_EQ(describe(api->GetProperty(c.property)), c.stored) << c.member;
    }
    // The writable properties go to the same setters.
    api->SetProperty("buffer_count", 2);
    EXPECT_EQ(describe(api->GetProperty("buffer_count")), "2");
    api->SetProperty("recognition_url", std::string("http://third.test/"));
    EXPECT_EQ(call(api, "get_recognition_url"), "\"http://third.test/\"");
}

// Both roads to the upload time-out convert it alike: a number, or a text that is a number from
// end to end ("1e3" is 1000 s, not the 1 s of its leading digit). A fraction goes to the next
// second away from zero, so that a time-out under a second is one second, not none. Anything else
// is refused and the time-out stays: a text with more than a number in it, and a number no
// unsigned count holds (negative ones, negative fractions included, NaN, the infinities, 1e300).
TEST_F(settings_members, the_upload_time_out_takes_a_number_of_seconds_or_refuses) {
    // Builds the whole message, with the refused text shown in quotes; a NUL in it appears as \0.
    const auto text_refused = [](const std::string& shown) {
        return "script_error: upload_timeout " + shown +
               " refused: a time-out is a number of seconds";
    };
    // Just the beginning of the message, as what follows "from" depends on the value that was
    // passed.
    const std::string no_count = "invalid_arguments: Invalid argument conversion from ";
    // The second text is either the stored number of seconds or the expected error. 4294967297 is
    // 2^32 + 1, so a count cut to 32 bits would show up as 1.
    const std::pair<PF::variant, std::string> cases[] = {
        {0.5, "1"},
        {0.1f, "1"},
        {std::string("0.9"), "1"},
        {std::string("1e-400"), "1"},  // a fraction too small for a double is still one
        {std::string("0.0e-400"), "0"},
        {2.5, "3"},
        {7.0, "7"},
        {0, "0"},
        {-0.0, "0"},
        {std::string("4"), "4"},
        {true, "1"},
        {1e3, "1000"},
        {std::string("1e3"), "1000"},
        {std::string("1.0e3"), "1000"},
        {std::string("3e1"), "30"},
        {std::string("2.5e0"), "3"},
        {std::string(" 5 "), "5"},
        {std::wstring(L"1e3"), "1000"},
        {4294967297.0, "4294967297"},
        {std::string("4294967297"), "4294967297"},
        {std::string("0x10"), text_refused("\"0x10\"")},
        {std::string("12abc"), text_refused("\"12abc\"")},
        {std::string("1e"), text_refused("\"1e\"")},
        {std::string(""), text_refused("\"\"")},
        {std::string("abc"), text_refused("\"abc\"")},
        {std::string("1\0", 2), text_refused("\"1\\0\"")},
        {std::string("Infinity"), text_refused("\"Infinity\"")},
        {std::string("NaN"), text_refused("\"NaN\"")},
        {std::string("1e400"), text_refused("\"1e400\"")},
        {-1, no_count},
        {-0.5, no_count},
        {std::string("-0.2"), no_count},
        {std::string("-1e-400"), no_count},
        {std::nan(""), no_count},
        {HUGE_VAL, no_count},
        {-HUGE_VAL, no_count},
        {1e300, no_count},
    };
    for (const auto& c : cases) {
        // Checks one road for one value and then restores the time-out, so that the second road
        // starts from the same state.
        const auto expect_set_by = [&](const std::string& road, const std::string& outcome) {
            // Accepted rows hold digits alone, so a ": " in the expected text marks a row that
            // must be refused.
            const bool refused = c.second.find(": ") != std::string::npos;
            if (refused) {
                EXPECT_EQ(outcome.substr(0, c.second.size()), c.second)
                    << road << " " << describe(c.first);
            } else {
                EXPECT_EQ(outcome, "nothing") << road << " " << describe(c.first);
            }
            // A refusal must leave the 60 seconds in force. No accepted row expects 60, so a value
            // that was silently ignored cannot pass as stored.
            EXPECT_EQ(describe(api->GetProperty("upload_timeout")), refused ? "60" : c.second)
                << road << " " << describe(c.first);
            api->SetProperty("upload_timeout", 60);
        };
        expect_set_by("set_upload_timeout", call(api, "set_upload_timeout", {c.first}));
        // Assigning a property has no result to describe, so the function returns an empty
        // variant; ended() then gives "nothing" or the error text, in the same form as call().
        expect_set_by("upload_timeout =", ended([&] {
                          api->SetProperty("upload_timeout", c.first);
                          return PF::variant();
                      }));
    }
    // The callback is called once the time-out is stored.
    EXPECT_EQ(with_callback("set_upload_timeout", {std::string("1e3")}), "nothing []");
    EXPECT_EQ(describe(api->GetProperty("upload_timeout")), "1000");
}

TEST_F(settings_members, a_buffer_count_past_the_limit_changes_nothing_and_calls_nothing) {
    // The comparison is exact, so it also proves that the callback was not called: its arguments
    // would follow the error text.
    EXPECT_EQ(with_callback("set_buffer_count", {11}),
              "script_error: reach max_buffer_count limit");
    EXPECT_EQ(describe(api->GetProperty("buffer_count")), "1");
    EXPECT_EQ(ended([&] {
                  api->SetProperty("buffer_count", 11);
                  return PF::variant();
              }),
              "script_error: reach max_buffer_count limit");
    // The limit itself is allowed: 10 is accepted where 11 was refused.
    EXPECT_EQ(with_callback("set_buffer_count", {10}), "nothing []");
}

TEST_F(settings_members, record_information_makes_a_missing_buffer) {
    EXPECT_EQ(with_callback("get_record_info", {4}),
              "{channels:\"1\",count:\"0\",interleaved:\"0\",sample_rate:\"16000\",status:\"0\","
              "time:\"0\",vad_statistics:\"\"} [{channels:\"1\",count:\"0\",interleaved:\"0\","
              "sample_rate:\"16000\",status:\"0\",time:\"0\",vad_statistics:\"\"}]");
    // Asking about index 4 made the buffers up to it, 0 to 4, which is five.
    EXPECT_EQ(describe(api->GetProperty("buffer_count")), "5");
    ASSERT_NO_FATAL_FAILURE(fill(4, std::vector<short>(8000, 1)));
    EXPECT_EQ(info(4, "count"), "8000");
    // 8000 samples at 16000 a second last half a second.
    EXPECT_EQ(info(4, "time"), "0.5");
}

TEST_F(settings_members, the_self_test_runs_only_where_it_is_offered) {
    // Where it is not offered, the member does not exist at all, so the error is that of an
    // unknown name and not a refusal.
    EXPECT_EQ(call(api, "test"), "invalid_member: The specified member does not exist: test");
    put_setting("system.api", std::string("all"));
    // The setting is in place just while the object is made and is cleared before the member is
    // called, so what the object offers is settled when it is made.
    api = tirov_test::make_api(host);
    put_setting("system.api", boost::none);
    EXPECT_EQ(with_callback("test", {}), "nothing []");
}

// Every member's synchronous errors: the argument conversion of the member table, then what the
// member itself refuses. Nothing is started and no callback is called.
TEST_F(settings_members, bad_arguments_fail_every_member_at_once) {
    // With every file operation allowed, the errors below come from the arguments and not from the
    // file policy.
    put_setting("system.file_permission", std::string("all"));
    const std::string missing = "invalid_arguments: Error: Argument 1is not optional.";
    const std::string not_options = "invalid_arguments: Invalid argument conversion from ";
    const std::string limit = "script_error: reach max_buffer_count limit";
    // With the default limit of ten buffers the last index is 9, so 10 is the first one refused.
    const PF::VariantMap at_limit{{"index", 10}, {"format", "raw"}, {"path", "x"}};
    // Rows for one member go from conversion errors to errors raised by the member itself. A text
    // given as callback is taken as a key for a function host, which fails here because none is
    // installed; an array object is refused as not being a function.
    const struct {
        const char* member;
        PF::VariantList args;
        std::string error;  // a prefix of the error text
    } cases[] = {
        {"start_record", {}, missing},
        {"start_record", {5}, not_options},
        {"start_record", {"index"}, not_options},
        {"start_record",
         {PF::VariantMap(), 2},
         "invalid_arguments: Too many arguments, expected 1."},
        {"start_record", {at_limit}, limit},
        {"playback", {}, missing},
        {"playback", {at_limit}, limit},
        {"stop", {true}, not_options},
        {"stop", {at_limit}, limit},
        {"get_record", {}, missing},
        {"get_record", {at_limit}, limit},
        {"save_record", {3.5}, not_options},
        {"save_record", {at_limit}, limit},
        {"load_record", {}, missing},
        {"load_record", {at_limit}, limit},
        {"save_records",
         {PF::VariantMap{{"records", PF::VariantList{7}}}},
         "invalid_arguments: Could not convert from "},
        {"post_record", {}, missing},
        {"post_record", {at_limit}, limit},
        {"recognize_record", {"x"}, not_options},
        {"recognize_record", {at_limit}, limit},
        {"cancel_upload", {}, missing},
        {"cancel_upload", {std::string("abc")}, not_options},
        {"filesystem_exists", {}, missing},
        {"filesystem_remove", {1}, not_options},
        {"log", {"info"}, "invalid_arguments: Error: Argument 2is not optional."},
        {"get_record_info", {}, missing},
        {"get_record_info", {-1}, not_options},
        {"get_record_info", {10}, limit},
        {"set_buffer_count", {std::string("many")}, not_options},
        {"set_sample_rate", {std::string("fast")}, not_options},
        {"set_frames_per_buffer", {}, missing},
        {"set_upload_timeout", {-5}, not_options},
        {"set_recognition_url", {}, missing},
        {"set_jskey_funchost", {5}, not_options},
        {"get_version", {1, 2}, "invalid_arguments: Too many arguments, expected 1."},
        {"start_record",
         {PF::VariantMap{{"callback", "key"}}},
         "script_error: callback is the key \"key\", but no function host is installed"},
        {"start_record",
         {PF::VariantMap{{"volumn", PF::variant(tirov_test::fake_page_object::array("a", {}))}}},
         "script_error: volumn is not a function"},
    };
    for (const auto& c : cases) {
        const std::string outcome = call(api, c.member, c.args);
        // Compares only as much of the outcome as the row gives, since several rows hold just the
        // start of a message.
        EXPECT_EQ(outcome.substr(0, c.error.size()), c.error)
            << c.member << describe(c.args) << " gave " << outcome;
    }
    // Lets anything started by mistake reach the page before the check that nothing did.
    settle();
    EXPECT_TRUE(host->page_calls().empty());
    // Still the single buffer from the start: the refused indices, 10 among them, created none on
    // the way to their errors.
    EXPECT_EQ(describe(api->GetProperty("buffer_count")), "1");
}
