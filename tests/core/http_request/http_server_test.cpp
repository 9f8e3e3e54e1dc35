// The tests' HTTP server, checked with the curl tool as an independent client.

#include "support/http_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/command.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

using tirov_test::http_server;
using tirov_test::recorded_request;
using tirov_test::run_command;
using tirov_test::shell_quote;

namespace {

// curl's answer as "<status>|<body>"; the options are shell words.
std::string curl(const std::string& options, const std::string& url) {
    // The -w text follows the body, so even an empty answer yields "|" and three digits, with 000
    // when no response came. The options go in unquoted so that they can hold several words, while
    // the URL is quoted because its & would otherwise end the command.
    const auto r =
        run_command("curl -s --noproxy '*' -w '|%{http_code}' " + options + " " + shell_quote(url));
    return r.output;
}

// Bytes a naive multipart parser gets wrong: every byte value, line breaks and dashes.
std::string awkward_bytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes + "\r\n--\r\n\r\n--x--\r\n" + bytes;
}

// A minimal mono IMA ADPCM WAVE header for 2034 samples, without the blocks.
std::string adpcm_wave_header() {
    // Low byte first, as RIFF wants: 2034 is 0x07F2 and becomes F2 07 00 00.
    auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    auto u16 = [](uint16_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
    };
    // The RIFF size 52 is the 60 header bytes less the first 8, as the data chunk is empty. 2034
    // samples are two blocks of 1017, and 8055 is 16000 * 512 / 1017 rounded down.
    return "RIFF" + u32(52) + "WAVE" + "fmt " + u32(20) + u16(17) + u16(1) + u32(16000) +
           u32(8055) + u16(512) + u16(4) + u16(2) + u16(1017) + "fact" + u32(4) + u32(2034) +
           "data" + u32(0);
}

}  // namespace

// A version manager's shim that comes first in PATH (here one that fails at once) is not the
// interpreter the server runs on: Debian's is taken by its path.
TEST(http_server, starts_on_debians_python_whatever_path_holds) {
    tirov_test::temp_dir dir;
    tirov_test::write_file(dir.file("python3"), "#!/bin/sh\nexit 3\n");
    // Without the execute bit a PATH search would pass over the shim and the test would prove
    // nothing.
    ASSERT_EQ(chmod(dir.file("python3").c_str(), 0755), 0);
    // Copied into a string, since the pointer from getenv may not survive the setenv below.
    const std::string path = std::getenv("PATH");
    setenv("PATH", (dir.path() + ":" + path).c_str(), 1);
    try {
        // The server starts while the shim is first in PATH. A failure to start is caught below so
        // that PATH is still restored for the tests that follow in this process.
        http_server server;
        EXPECT_EQ(curl("", server.url("/ping?body=pong")), "pong|200");
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    setenv("PATH", path.c_str(), 1);
}

TEST(http_server, records_requests_and_parses_multipart_bodies) {
    tirov_test::temp_dir dir;
    tirov_test::write_file(dir.file("f.bin"), awkward_bytes());
    http_server server;
    // The query tells the server what to answer, here status 201 with the body "done", while the
    // same request is recorded for the checks below. The @ makes curl send the file's content with
    // its filename, whereas text=hello goes as a plain field.
    EXPECT_EQ(curl("-H 'Cookie: a=b' -F text=hello -F " +
                       shell_quote("data=@" + dir.file("f.bin") + ";type=application/octet-stream"),
                   server.url("/up/load?x=1&status=201&body=done")),
              "done|201");
    // Chunked bodies are read too.
    EXPECT_EQ(
        curl("-H 'Transfer-Encoding: chunked' -F " + shell_quote("data=@" + dir.file("f.bin")),
             server.url("/chunked?body=ok")),
        "ok|200");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const recorded_request& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/up/load");
    EXPECT_EQ(r.query, "x=1&status=201&body=done");
    // Header lookup ignores case: curl was given "Cookie" and the test asks for "cookie".
    EXPECT_EQ(r.header("cookie"), std::string("a=b"));
    EXPECT_FALSE(r.header("X-Absent"));
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.response_status, 201);
    EXPECT_EQ(r.body_size, r.body.size());
    ASSERT_TRUE(r.multipart);
    EXPECT_EQ(r.multipart_error, "");
    // Fatal, because the checks below index both parts.
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[0].name, "text");
    EXPECT_FALSE(r.parts[0].has_filename);
    EXPECT_EQ(r.parts[0].data, "hello");
    EXPECT_EQ(r.parts[1].name, "data");
    EXPECT_EQ(r.parts[1].filename, "f.bin");
    EXPECT_EQ(r.parts[1].content_type, "application/octet-stream");
    // Equality here shows that the CRLFs, dashes and zero byte inside the part neither ended it
    // early nor were altered.
    EXPECT_EQ(r.parts[1].data, awkward_bytes());

    ASSERT_EQ(requests[1].header("transfer-encoding"), std::string("chunked"));
    ASSERT_EQ(requests[1].parts.size(), 1u);
    EXPECT_EQ(requests[1].parts[0].data, awkward_bytes());
}

// A route fixes the answer for its path and the query can override it. The cases run in order, and
// the request indexes checked at the end depend on that order.
TEST(http_server, answers_as_its_options_and_routes_say) {
    http_server server(R"({"/down": {"status": 500, "body": "down"}, "/sink": {"sink": true}})");
    struct answer_case {
        const char* options;
        const char* target;
        const char* answer;
    };
    const answer_case cases[] = {
        {"", "/down", "down|500"},
        {"", "/down?status=422&body=no", "no|422"},  // the query overrides the route
        {"-i", "/a?status=307&location=/b&body=", "Location: /b"},
        {"-L --max-redirs 3", "/loop?loop=1&body=", "|302"},  // curl gives up after 3
        {"-m 1", "/stall?stall=5", "|000"},                   // never answered
        {"-F a=b", "/sink", "|200"},
    };
    for (const auto& c : cases) {
        const std::string out = curl(c.options, server.url(c.target));
        // A substring search, because -i puts the response headers in front of the body.
        EXPECT_NE(out.find(c.answer), std::string::npos) << c.target << ": " << out;
    }
    // By index: 0 and 1 are /down, 2 is /a, 3 to 6 the loop, 7 the stall and 8 the sink. /b is
    // never requested, since that case runs curl without -L.
    const auto requests = server.wait_for_requests(9);  // the loop is 1 + 3 requests
    EXPECT_EQ(requests[3].response_status, 302);
    EXPECT_EQ(requests[6].path, "/loop");
    EXPECT_EQ(requests[7].path, "/stall");
    // curl left after one second of a five-second stall, so the request is recorded as incomplete
    // and with status 0.
    EXPECT_FALSE(requests[7].complete);
    EXPECT_EQ(requests[7].response_status, 0);
    EXPECT_EQ(requests[8].path, "/sink");
    // A sink counts the bytes it receives but keeps neither the body nor its parts.
    EXPECT_GT(requests[8].body_size, 0u);
    EXPECT_TRUE(requests[8].body.empty());
    EXPECT_TRUE(requests[8].parts.empty());
}

TEST(http_server, answers_like_the_speech_service) {
    tirov_test::temp_dir dir;
    tirov_test::write_file(dir.file("file"), adpcm_wave_header());
    tirov_test::write_file(dir.file("plain"), "not a wave file, long enough to hold a header..");
    http_server server;
    const std::string url = server.url("/1/assess.wav");
    const std::string ok =
        curl("-F 'sentence=hello world' -F " + shell_quote("file=@" + dir.file("file")), url);
    EXPECT_NE(ok.find("\"sentence\": \"hello world\""), std::string::npos) << ok;
    // The count must come from the fact chunk, the one place in this header that holds 2034; the
    // data chunk is empty.
    EXPECT_NE(ok.find("\"samples\": 2034"), std::string::npos) << ok;
    // The substr cannot run past the start, as curl's output ends in at least "|" and three
    // digits.
    EXPECT_EQ(ok.substr(ok.size() - 4), "|200");
    // The same wave file without a sentence field gives 400; below, a sentence with a file that is
    // no wave gives 422.
    EXPECT_NE(curl("-F " + shell_quote("file=@" + dir.file("file")), url).find("|400"),
              std::string::npos);
    EXPECT_NE(curl("-F s=x -F sentence=x -F " + shell_quote("file=@" + dir.file("plain")), url)
                  .find("|422"),
              std::string::npos);
}

// quiet_close: the connection ends after the answer, which reads as one that keeps it open.
TEST(http_server, closes_quietly_when_asked) {
    http_server server;
    for (const char* target : {"/?body=a", "/?body=a&quiet_close=1"}) {
        const std::string out = curl("-i", server.url(target));
        // rfind from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << out;
        // Both sides are booleans: the header must be missing exactly when the target asks for
        // quiet_close. Status and body stay the same in both cases.
        EXPECT_EQ(out.find("Connection: close") == std::string::npos,
                  std::string(target).find("quiet_close") != std::string::npos)
            << target << ": " << out;
        EXPECT_EQ(out.substr(out.size() - 5), "a|200") << out;
    }
}

TEST(http_server, is_gone_after_its_destructor) {
    // Declared outside the block so that the address outlives the server.
    std::string url;
    {
        http_server server;
        url = server.url("/");
        EXPECT_EQ(curl("", url + "?body=up"), "up|200");
    }
    // Exit code 7 is curl's failure to connect, so nothing listens on the port any more.
    // run_command is called directly because the curl helper returns only the output.
    EXPECT_EQ(run_command("curl -s --noproxy '*' " + shell_quote(url)).exit_code, 7);
}
