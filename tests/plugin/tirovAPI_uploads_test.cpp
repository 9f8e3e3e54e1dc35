// Uploads, recognition and cancellation as a page uses them, with real libcurl against the
// tests' HTTP server on 127.0.0.1.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "studio_page.h"
#include "support/log_capture.h"

using pf_test::describe;
using tirov_test::call;
using tirov_test::fake_page_object_ptr;
using tirov_test::http_server;
using tirov_test::recorded_request;

namespace {

// The samples' bytes as the "raw" encoding writes them.
std::string raw_bytes(const std::vector<short>& samples) {
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

std::string le32(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// An array of page script.
PF::variant page_array(const PF::VariantList& elements) {
    return tirov_test::fake_page_object::array("array", elements);
}

const boost::regex statistics(
    "ulnow: \\d+, ultotal: \\d+, dlnow: \\d+, dltotal: \\d+, "
    "total_time: [0-9.e+-]+");

class uploads : public tirov_test::studio_page {
protected:
    // Starts the upload member; its result (the task id, or the error).
    std::string start(const std::string& member, PF::VariantMap options) {
        complete = page_function("complete");
        progress = page_function("progress");
        options["callback"] = complete;
        options["on_upload_frame"] = progress;
        return call(api, member, {options});
    }
    // The upload's result list once it has come: [ok, text, task id, statistics].
    PF::VariantList result() {
        EXPECT_TRUE(called(complete));
        if (complete->calls().empty()) return PF::VariantList();
        const PF::VariantList r = complete->calls().at(0).args;
        EXPECT_EQ(r.size(), 4u);
        if (r.size() == 4) {
            EXPECT_TRUE(boost::regex_match(r[3].cast<std::string>(), statistics));
        }
        return r;
    }
    // [ok, text, id] of the result, as text.
    std::string outcome() {
        const PF::VariantList r = result();
        if (r.size() != 4) return "no result";
        return describe(PF::VariantList(r.begin(), r.begin() + 3));
    }
    // The body of the one part of the last request.
    std::string posted_data(const http_server& server) {
        const std::vector<recorded_request> requests = server.requests();
        if (requests.empty() || requests.back().parts.size() != 1) return "no single part";
        EXPECT_EQ(requests.back().parts[0].name, "data");
        return requests.back().parts[0].data;
    }

    http_server server;
    fake_page_object_ptr complete, progress;
};

}  // namespace

TEST_F(uploads, one_buffer_goes_as_the_data_part_in_its_encoding) {
    const std::vector<short> three{3, -3, 33};
    ASSERT_NO_FATAL_FAILURE(fill(3, three));
    EXPECT_EQ(
        start("post_record", {{"index", 3}, {"format", "raw"}, {"url", server.url("/up?body=ok")}}),
        "0");
    EXPECT_EQ(outcome(), "[true,\"ok\",0]");
    EXPECT_EQ(posted_data(server), raw_bytes(three));
    ASSERT_FALSE(progress->calls().empty());
    const PF::VariantList last = progress->calls().back().args;
    EXPECT_EQ(describe(last.at(2)), "0");
    EXPECT_EQ(last.at(0).convert_cast<long>(), last.at(1).convert_cast<long>());

    // The index as text, and in the WAVE encoding.
    EXPECT_EQ(start("post_record",
                    {{"index", "3"}, {"format", "wav"}, {"url", server.url("/up?body=wav")}}),
              "1");
    EXPECT_EQ(outcome(), "[true,\"wav\",1]");
    const std::string wave = posted_data(server);
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
    EXPECT_EQ(wave.substr(44), raw_bytes(three));
}

TEST_F(uploads, several_buffers_go_once_each_by_ascending_index) {
    const std::vector<short> zero{1, 2}, two{5, 6, 7};
    ASSERT_NO_FATAL_FAILURE(fill(0, zero));
    ASSERT_NO_FATAL_FAILURE(fill(2, two));
    start("post_record", {{"index", page_array({2, 0, 2})},
                          {"format", "raw"},
                          {"url", server.url("/several?body=b")}});
    EXPECT_EQ(outcome(), "[true,\"b\",0]");
    EXPECT_EQ(posted_data(server), le32(2) + le32(4) + le32(6) + raw_bytes(zero) + raw_bytes(two));

    // No index: a container of no record, in a format a record could take; another format is
    // refused as for one record, before anything is sent.
    start("post_record", {{"format", "opus"}, {"url", server.url("/none?body=n")}});
    EXPECT_EQ(outcome(), "[true,\"n\",1]");
    EXPECT_EQ(posted_data(server), le32(0));
    for (const char* format : {"nonsense", ""}) {
        start("post_record", {{"format", format}, {"url", server.url("/never")}});
        ASSERT_TRUE(called(complete));
        const PF::VariantList r = complete->calls().at(0).args;
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(describe(r[1]), describe(text_of("UPLOAD_RECORD_FAILED",
                                                   std::string("wrong encoding type ") + format)));
        EXPECT_EQ(describe(r[3]), "\"\"");
    }
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(uploads, an_index_that_does_not_convert_gives_the_default) {
    const std::vector<short> zero{9, 9};
    ASSERT_NO_FATAL_FAILURE(fill(0, zero));
    ASSERT_NO_FATAL_FAILURE(fill(1, {1}));
    for (const PF::variant& index : {PF::variant(-1), PF::variant(std::string("abc"))}) {
        start("post_record", {{"index", index}, {"format", "raw"}, {"url", server.url("/x")}});
        EXPECT_EQ(describe(result().at(0)), "true");
        EXPECT_EQ(posted_data(server), raw_bytes(zero)) << describe(index);
    }
    // An array with an element that is no index gives the key's default, the empty container,
    // never some other buffer.
    for (const PF::variant& index : {page_array({1, -1}), page_array({1, "abc"})}) {
        start("post_record", {{"index", index}, {"format", "raw"}, {"url", server.url("/x")}});
        EXPECT_EQ(describe(result().at(0)), "true");
        EXPECT_EQ(posted_data(server), le32(0)) << describe(index);
    }
}

TEST_F(uploads, recognition_sends_the_sentence_and_the_wave_to_the_service) {
    ASSERT_NO_FATAL_FAILURE(fill(1, std::vector<short>(3000, 1200)));
    api->SetProperty("recognition_url", server.url("/1/assess.wav"));
    EXPECT_EQ(start("recognize_record", {{"index", 1}, {"sentence", "four five"}}), "0");
    const PF::VariantList r = result();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(describe(r[0]), "true") << describe(r[1]);
    EXPECT_EQ(describe(r[2]), "0");
    const recorded_request request = server.requests().at(0);
    EXPECT_EQ(request.path, "/1/assess.wav");
    ASSERT_EQ(request.parts.size(), 2u);
    EXPECT_EQ(request.parts[0].name, "file");
    EXPECT_EQ(request.parts[1].name, "sentence");
    EXPECT_EQ(request.parts[1].data, "four five");
    const std::string wave = request.parts[0].data;
    ASSERT_GT(wave.size(), 60u);
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
    EXPECT_EQ(wave.substr(20, 4), std::string("\x11\0\1\0", 4));  // IMA ADPCM, mono
    EXPECT_EQ(wave.substr(24, 4), le32(16000));

    // An address in the options goes first; ids go on from both members.
    EXPECT_EQ(start("recognize_record", {{"url", server.url("/elsewhere?status=422")}}), "1");
    EXPECT_EQ(outcome(), "[false," + describe(text_of("ZSQ_ERR_NET_BAD_ARGS")) + ",1]");
    EXPECT_EQ(start("post_record", {{"format", "raw"}, {"url", server.url("/x")}}), "2");
    result();

    // Another object counts from 0.
    const tirovAPIPtr other = tirov_test::make_api(host);
    EXPECT_EQ(
        call(other, "post_record", {PF::VariantMap{{"format", "raw"}, {"url", server.url("/x")}}}),
        "0");
}

TEST_F(uploads, an_index_past_the_limit_gives_no_task) {
    const struct {
        const char* member;
        PF::variant index;
    } cases[] = {
        {"post_record", 10},
        {"post_record", page_array({1, 10})},
        {"recognize_record", 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            start(c.member, {{"index", c.index}, {"format", "raw"}, {"url", server.url("/never")}}),
            "script_error: reach max_buffer_count limit")
            << c.member << " " << describe(c.index);
    }
    EXPECT_EQ(call(api, "cancel_upload", {0}), "false");
    // A call that throws takes no id: the first task that runs is 0.
    EXPECT_EQ(start("post_record", {{"format", "raw"}, {"url", server.url("/x")}}), "0");
    result();
    EXPECT_TRUE(server.requests().size() == 1u);
}

TEST_F(uploads, the_time_out_limits_the_whole_transfer) {
    start("post_record", {{"format", "raw"}, {"url", server.url("/late?delay=3")}, {"timeout", 1}});
    const PF::VariantList r = result();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(describe(r[0]), "false");
    // The message, then what libcurl says, then the statistics.
    EXPECT_EQ(r[1].cast<std::string>().rfind(text_of("ZSQ_ERR_NET_TIMEOUT", std::string()), 0), 0u)
        << describe(r[1]);
}

// A fraction of a second is one second, not no time-out; a negative one takes the setting.
TEST_F(uploads, a_time_out_under_a_second_still_ends_the_upload) {
    api->SetProperty("upload_timeout", 1);
    for (const PF::variant& timeout :
         {PF::variant(0.9), PF::variant(std::string("0.9")), PF::variant(-0.5)}) {
        start("post_record", {{"format", "raw"},
                              {"url", server.url("/late?delay=3&body=late")},
                              {"timeout", timeout}});
        const PF::VariantList r = result();
        ASSERT_EQ(r.size(), 4u) << describe(timeout);
        EXPECT_EQ(describe(r[0]), "false") << describe(timeout);
        EXPECT_EQ(r[1].cast<std::string>().rfind(text_of("ZSQ_ERR_NET_TIMEOUT", std::string()), 0),
                  0u)
            << describe(timeout) << ": " << describe(r[1]);
    }
}

TEST_F(uploads, the_configured_time_out_is_held_to_what_a_task_can_keep) {
    // 2^32 + 1 seconds would be 1 second if it were cut to the task's field.
    api->SetProperty("upload_timeout", 4294967297ul);
    EXPECT_EQ(api->GetProperty("upload_timeout").convert_cast<unsigned long>(), 4294967297ul);
    start("post_record",
          {{"format", "raw"}, {"url", server.url("/late?delay=2&body=late")}, {"timeout", -1}});
    EXPECT_EQ(outcome(), "[true,\"late\",0]");
}

// The time-out option converts as the upload_timeout property does: a number, or a text that is
// a number from end to end ("1e3" is 1000 s, not the 1 s of its leading digit); a fraction goes
// to the next second away from zero. None, null, a negative one and anything that does not
// convert take upload_timeout (60), as any option that does not convert takes its default: a
// text is never read by its leading digits ("0x10" was no time limit at all).
TEST_F(uploads, the_time_out_option_takes_a_number_of_seconds_or_the_setting) {
    const std::pair<PF::variant, const char*> cases[] = {
        {1e3, "1000"},
        {std::string("1e3"), "1000"},
        {std::string("1.0e3"), "1000"},
        {std::string("3e1"), "30"},
        {std::string("2.5e0"), "3"},
        {std::string(" 5 "), "5"},
        {0.1, "1"},
        {std::string("1e-400"), "1"},  // too small for a double, a fraction all the same
        {std::string("0"), "0"},
        {true, "1"},
        {2147483647.0, "2147483647"},
        {-0.5, "60"},
        {std::string("-7"), "60"},
        {std::string("-1e-400"), "60"},
        {PF::variant(), "60"},
        {PF::variant_detail::null(), "60"},
        {std::string("0x10"), "60"},
        {std::string("12abc"), "60"},
        {std::string(""), "60"},
        {std::string("abc"), "60"},
        {std::nan(""), "60"},
        {HUGE_VAL, "60"},
        {2147483648.0, "60"},
        {std::string("1e10"), "60"},
        {page_array({1}), "60"},
    };
    int id = 0;
    for (const auto& c : cases) {
        const tirov_test::log_capture log(PF::Log::LogLevel_Debug);
        EXPECT_EQ(
            start("post_record",
                  {{"format", "raw"}, {"url", server.url("/?body=ok")}, {"timeout", c.first}}),
            std::to_string(id))
            << describe(c.first);
        EXPECT_EQ(outcome(), "[true,\"ok\"," + std::to_string(id++) + "]") << describe(c.first);
        EXPECT_EQ(log.count(std::string("timeout: ") + c.second), 1) << describe(c.first);
    }
}

// An upload and a recognition that succeed, and a cancel the page asked for, write no error: with
// the log at the error level, nothing at all.
TEST_F(uploads, what_succeeds_writes_no_error) {
    const tirov_test::log_capture log(PF::Log::LogLevel_Error);
    ASSERT_NO_FATAL_FAILURE(fill(0, std::vector<short>{1, 2, 3}));
    EXPECT_EQ(start("post_record", {{"index", 0}, {"format", "wav"}, {"url", server.url("/?body=ok")}}),
              "0");
    EXPECT_EQ(outcome(), "[true,\"ok\",0]");
    api->SetProperty("recognition_url", server.url("/1/assess.wav"));
    EXPECT_EQ(start("recognize_record", {{"index", 0}, {"sentence", "one"}}), "1");
    EXPECT_EQ(describe(result().at(0)), "true");
    EXPECT_EQ(log.messages(), std::vector<std::string>());
}

TEST_F(uploads, a_cancelled_upload_reports_its_failure_once) {
    ASSERT_NO_FATAL_FAILURE(fill(0, std::vector<short>(1 << 20, 1000)));  // 2 MiB
    EXPECT_EQ(
        start("post_record",
              {{"index", 0}, {"format", "raw"}, {"url", server.url("/slow?slow_read=200000")}}),
        "0");
    ASSERT_TRUE(called(progress));
    EXPECT_EQ(call(api, "cancel_upload", {0}), "true");
    EXPECT_EQ(call(api, "cancel_upload", {0.0}), "false");  // already asked
    const PF::VariantList r = result();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(describe(r[0]), "false");
    EXPECT_EQ(describe(r[1]),
              describe(text_of("ZSQ_ERR_NET_HTTP",
                               std::string(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK))) +
                       ", " + r[3].cast<std::string>()));
    EXPECT_EQ(describe(r[2]), "0");
    settle();
    EXPECT_EQ(complete->calls().size(), 1u);

    // Once over, the task is unknown; -1 asks every running one, also when there is none.
    ASSERT_TRUE(run_until(*host, [&] { return call(api, "cancel_upload", {0}) == "false"; }));
    EXPECT_EQ(call(api, "cancel_upload", {-1}), "true");
    EXPECT_EQ(call(api, "cancel_upload", {99}), "false");
}
