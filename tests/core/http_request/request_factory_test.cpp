// The upload client against the tests' own HTTP server on 127.0.0.1, and its progress hook,
// header parser and result mapping on their own. Message texts come from conf/lang.conf.

#include "core/http_request/request_factory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/chrono.hpp>
#include <boost/make_shared.hpp>
#include <boost/regex.hpp>
#include <boost/thread/locks.hpp>
#include <chrono>
#include <climits>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include "PluginAuto/log4cplus/Log.h"
#include "core/http_request/upload_line.h"
#include "core/settings/settings.h"
#include "support/http_server.h"
#include "support/recording_function.h"
#include "support/test_files.h"
#include "support/upload_results.h"
#include "support/timing.h"
#include "support/wait_until.h"

using tirov::binary;
using tirov::http::headers;
using tirov::http::progress_record;
using tirov::http::request_factory;
using tirov::http::simple_headers;
using tirov::http::upload_task;
using tirov::http::upload_task_table;
using tirov_test::http_server;
using tirov_test::only_result;
using tirov_test::recorded_request;
using tirov_test::recording_function;
using tirov_test::result_list;
using tirov_test::statistics_pattern;

namespace {

const std::string zero_statistics = "ulnow: 0, ultotal: 0, dlnow: 0, dltotal: 0, total_time: 0";

std::string curl_text(CURLcode code) {
    return curl_easy_strerror(code);
}

binary::ptr buffer_of(const std::string& bytes) {
    return boost::make_shared<binary>(bytes.data(), static_cast<unsigned long>(bytes.size()));
}

std::string awkward_bytes(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes + "\r\n--\r\n\r\n";
}

// A port nothing listens on: bound and released again.
int closed_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// A server on 127.0.0.1 that answers each request with 200 "stored" as soon as it has read it
// (the head and the Content-Length bytes of its body), one connection at a time, on a thread of
// its own. The tests' server writes its whole request log before it answers, which takes
// milliseconds that vary far more than the moments a race between a cancel and the end of a
// transfer needs.
class instant_server {
public:
    instant_server() : m_socket(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
            listen(m_socket, 4) != 0)
            throw std::runtime_error("instant_server: cannot listen");
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~instant_server() {
        shutdown(m_socket, SHUT_RDWR);  // ends the accept
        m_thread.join();
        close(m_socket);
    }
    instant_server(const instant_server&) = delete;
    instant_server& operator=(const instant_server&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    void serve() {
        for (;;) {
            const int c = accept(m_socket, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            char chunk[4096];
            std::size_t head = std::string::npos, needed = std::string::npos;
            while (needed == std::string::npos || request.size() < needed) {
                const ssize_t n = recv(c, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                request.append(chunk, static_cast<std::size_t>(n));
                if (head == std::string::npos &&
                    (head = request.find("\r\n\r\n")) != std::string::npos) {
                    boost::smatch m;
                    const boost::regex length("\r\ncontent-length:\\s*(\\d+)", boost::regex::icase);
                    const std::string lines = request.substr(0, head + 2);
                    needed =
                        head + 4 + (boost::regex_search(lines, m, length) ? std::stoul(m[1]) : 0);
                }
            }
            static const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nstored";
            send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            shutdown(c, SHUT_WR);
            while (recv(c, chunk, sizeof chunk, 0) > 0) {
            }
            close(c);
        }
    }

    int m_socket;
    int m_port = 0;
    std::thread m_thread;
};

class request_factory_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        http_server::clear_proxy_environment();
        PF::Log::initLogging();
    }

    // A task entered in the table, as the studio makes them, with the id the case names.
    std::unique_ptr<upload_task> task(int id, int timeout = 0) {
        {
            boost::lock_guard<boost::mutex> lock(m_table->mutex);
            m_table->next_id = id;
        }
        return m_table->add(timeout);
    }

    bool cancel(int id) { return m_table->cancel(id); }

    size_t tasks_left() {
        boost::lock_guard<boost::mutex> lock(m_table->mutex);
        return m_table->tasks.size();
    }

    void post(const std::string& url, const headers& form, std::unique_ptr<upload_task> t,
              const std::string& cookie = "") {
        request_factory::instance().post(url, cookie, m_results, m_progress, form, std::move(t));
    }

    // Posts a three-byte form with the task; its one result, and how long the post took.
    result_list post_timed(const std::string& url, std::unique_ptr<upload_task> t,
                           double& seconds) {
        m_results = boost::make_shared<recording_function>();
        const auto started = std::chrono::steady_clock::now();
        post(url, one_field(buffer_of("abc")), std::move(t));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return only_result(*m_results);
    }

    static headers one_field(const binary::ptr& data) {
        headers form;
        form["data"] = {"binary", data};
        return form;
    }

    upload_task_table::ptr m_table = boost::make_shared<upload_task_table>();
    recording_function::ptr m_results = boost::make_shared<recording_function>();
    recording_function::ptr m_progress = boost::make_shared<recording_function>();
};

}  // namespace

TEST_F(request_factory_test, posts_the_form_in_field_order_with_the_fixed_request_headers) {
    http_server server;
    const std::string bytes = awkward_bytes(70000);  // more than one libcurl read
    const binary::ptr data = buffer_of(bytes);
    const binary::ptr wave = buffer_of(std::string("RIFF\0\0WAVE", 10));
    const binary::ptr empty = buffer_of("");
    headers form;
    form["c_bin"] = {"binary", data};
    form["a_xml"] = {"xml", std::string("<x>1</x>")};
    form["b_string"] = {"string", std::string("one\0two", 7)};  // sent up to the NUL
    form["d_wav"] = {"wav_dvi_adpcm", wave};
    form["e_odd"] = {"Binary", data};  // kinds are case-sensitive: no part
    form["0_empty"] = {"binary", empty};

    post(server.url("/upload?body=stored"), form, task(7, 30), "k=v; session=abc");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const recorded_request& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/upload");
    EXPECT_EQ(r.header("User-Agent"), std::string("tirov/1.1.0.0"));
    EXPECT_EQ(r.header_count("Accept"), 1u);
    EXPECT_EQ(r.header("Accept"), std::string("application/json"));
    EXPECT_EQ(r.header("Connection"), std::string("close"));
    EXPECT_FALSE(r.header("Expect"));
    EXPECT_EQ(r.header("Cookie"), std::string("k=v; session=abc"));
    EXPECT_THAT(*r.header("Content-Type"), testing::StartsWith("multipart/form-data; boundary="));
    EXPECT_EQ(r.multipart_error, "");

    // Each part: its Content-Disposition, then exactly the header lines of its kind, in order.
    const tirov_test::header_list octet = {{"Content-Type", "application/octet-stream"},
                                           {"Content-Transfer-Encoding", "binary"}};
    struct part_case {
        const char* name;
        bool file;
        tirov_test::header_list lines;
        std::string data;
    };
    const part_case parts[] = {
        {"0_empty", true, octet, ""},
        {"a_xml", false, {{"Content-Type", "application/xml"}}, "<x>1</x>"},
        {"b_string", false, {}, "one"},
        {"c_bin", true, octet, bytes},
        {"d_wav",
         true,
         {{"Content-Type", "application/wav; codec=\"11\""}},
         std::string("RIFF\0\0WAVE", 10)},
    };
    ASSERT_EQ(r.parts.size(), std::size(parts));
    for (size_t i = 0; i < r.parts.size(); ++i) {
        const auto& got = r.parts[i];
        const auto& want = parts[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.has_filename, want.file);
        if (want.file) {
            EXPECT_EQ(got.filename, want.name);
        }
        ASSERT_FALSE(got.headers.empty());
        EXPECT_EQ(got.headers[0].first, "Content-Disposition");
        EXPECT_EQ(tirov_test::header_list(got.headers.begin() + 1, got.headers.end()), want.lines);
        EXPECT_TRUE(got.data == want.data);
    }

    // The streamed buffers are used up; the task has left its table.
    EXPECT_EQ(data->size(), 0u);
    EXPECT_EQ(wave->size(), 0u);
    EXPECT_EQ(tasks_left(), 0u);

    const std::string total = std::to_string(r.body_size);
    const result_list result = only_result(*m_results);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, "stored");
    EXPECT_EQ(result.id, 7);
    boost::smatch m;
    ASSERT_TRUE(boost::regex_match(result.statistics, m, statistics_pattern)) << result.statistics;
    EXPECT_EQ(m[1], total);
    EXPECT_EQ(m[2], total);

    // Progress: [sent, to send, id] only on change, ending with everything sent.
    const auto lists = m_progress->calls();
    ASSERT_FALSE(lists.empty());
    for (size_t i = 0; i < lists.size(); ++i) {
        ASSERT_EQ(lists[i].size(), 3u);
        const long now = lists[i][0].cast<long>();
        const long to_send = lists[i][1].cast<long>();
        EXPECT_EQ(lists[i][2].cast<int>(), 7);
        EXPECT_EQ(to_send, static_cast<long>(r.body_size));
        if (i) {
            EXPECT_NE(now, lists[i - 1][0].cast<long>());
        }
    }
    EXPECT_EQ(lists.back()[0].cast<long>(), static_cast<long>(r.body_size));
}

TEST_F(request_factory_test, posts_an_empty_form) {
    http_server server;
    post(server.url("/empty?body=none"), headers(), task(1));
    const auto r = server.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_TRUE(r.parts.empty());
    EXPECT_EQ(r.multipart_error, "");
    const result_list result = only_result(*m_results);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, "none");
    EXPECT_EQ(tasks_left(), 0u);
}

TEST_F(request_factory_test, maps_each_http_status_to_its_result) {
    http_server server;
    struct status_case {
        const char* target;
        bool ok;
        const char* text;
    };
    const status_case cases[] = {
        {"/?body=plain", true, "plain"},
        {"/?body=", true, ""},
        {"/?body=head%0D%0A%0D%0Amiddle%0D%0A%0D%0Atail", true, "middle"},
        {"/?body=head%0D%0A%0D%0Arest", true, "rest"},
        {"/?status=400&body=x", false, "missing args"},
        {"/?status=422&body=x", false, "bad args"},
        {"/?status=500&body=down", false, "status [500] content [down]"},
        {"/?status=201&body=made", false, "status [201] content [made]"},
        {"/?status=404&body=", false, "status [404] content []"},
        // Without a Location there is nothing to follow: the status itself comes back.
        {"/?status=301&body=", false, "moved []"},
        {"/?status=307&body=", false, "redirected []"},
        {"/?status=302&body=x", false, "status [302] content [x]"},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        m_results = boost::make_shared<recording_function>();
        post(server.url(c.target), one_field(buffer_of("abc")), task(++id));
        const result_list result = only_result(*m_results);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.id, id);
        EXPECT_TRUE(boost::regex_match(result.statistics, statistics_pattern));
    }
    EXPECT_EQ(tasks_left(), 0u);
}

TEST_F(request_factory_test, a_time_out_longer_than_libcurl_takes_sets_its_longest) {
    http_server server;
    for (const int timeout : {INT_MAX / 1000 + 1, INT_MAX}) {
        m_results = boost::make_shared<recording_function>();
        post(server.url("/?body=ok"), one_field(buffer_of("abc")), task(1, timeout));
        const result_list result = only_result(*m_results);
        EXPECT_TRUE(result.ok) << timeout << ": " << result.text;
        EXPECT_EQ(result.text, "ok");
    }
}

TEST_F(request_factory_test, maps_each_transport_failure_to_its_message) {
    http_server server;
    struct failure_case {
        std::string url;
        int timeout;
        CURLcode code;
        const char* text;
    };
    const failure_case cases[] = {
        {"http://127.0.0.1:" + std::to_string(closed_port()) + "/", 0, CURLE_COULDNT_CONNECT,
         "connection"},
        {server.url("/stall?stall=20"), 1, CURLE_OPERATION_TIMEDOUT, "timeout"},
        {server.url("/loop?loop=1"), 0, CURLE_TOO_MANY_REDIRECTS, "max redirects"},
        {"http://[::1", 0, CURLE_URL_MALFORMAT, "http"},
        // Only http and https, also where a redirect points.
        {"file:///etc/hostname", 0, CURLE_UNSUPPORTED_PROTOCOL, "http"},
        {server.url("/?status=302&location=file:///etc/hostname"), 0, CURLE_UNSUPPORTED_PROTOCOL,
         "http"},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        double seconds = 0;
        const result_list result = post_timed(c.url, task(++id, c.timeout), seconds);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.text,
                  std::string(c.text) + " [" + curl_text(c.code) + "], " + result.statistics);
        EXPECT_EQ(result.id, id);
        EXPECT_TRUE(boost::regex_match(result.statistics, statistics_pattern));
        if (c.code == CURLE_OPERATION_TIMEDOUT) {
            EXPECT_LT(seconds, 5);
        }
    }
    EXPECT_EQ(tasks_left(), 0u);
    // The loop was followed 30 times; the redirect to a file was not followed.
    const auto requests = server.wait_for_requests(33);
    EXPECT_EQ(requests.size(), 33u);
    EXPECT_EQ(requests.back().query, "status=302&location=file:///etc/hostname");
}

// A server that answers without end: the answer is kept up to "audio.max_response_size"
// (16 MiB by default), then the upload fails with its own text, well within the time-out;
// a trickle under the limit ends at the time-out. Time-out 0 still keeps the size limit.
TEST_F(request_factory_test, an_endless_answer_ends_the_upload_at_the_size_limit_or_time_out) {
    http_server server;
    struct endless_case {
        std::string url;
        int timeout;
        CURLcode code;
        const char* text;
        double within;  // seconds
    };
    const endless_case cases[] = {
        {server.url("/?endless=0"), 30, CURLE_FILESIZE_EXCEEDED, "too large", 10},
        {server.url("/?endless=0"), 0, CURLE_FILESIZE_EXCEEDED, "too large", 10},
        {server.url("/?endless=2000"), 2, CURLE_OPERATION_TIMEDOUT, "timeout", 3},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " time-out " + std::to_string(c.timeout));
        double seconds = 0;
        const result_list result = post_timed(c.url, task(++id, c.timeout), seconds);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.text,
                  std::string(c.text) + " [" + curl_text(c.code) + "], " + result.statistics);
        if (tirov_test::timing_bounds_hold) {
            EXPECT_LT(seconds, c.within);
        }
    }

    // The limit is the configuration's; an answer that announces more is refused at once.
    tirov::settings::instance().data.put("audio.max_response_size", "1000");
    for (const std::string& url : {server.url("/?endless=0"),
                                   server.url("/?body=" + std::string(1001, 'a'))}) {
        m_results = boost::make_shared<recording_function>();
        post(url, one_field(buffer_of("abc")), task(++id, 5));
        EXPECT_EQ(only_result(*m_results).text.substr(0, 11), "too large [") << url;
    }
    m_results = boost::make_shared<recording_function>();
    post(server.url("/?body=" + std::string(1000, 'a')), one_field(buffer_of("abc")), task(++id));
    EXPECT_EQ(only_result(*m_results).text, std::string(1000, 'a'));
    tirov::settings::instance().data.erase("audio");
    EXPECT_EQ(tasks_left(), 0u);
}

TEST_F(request_factory_test, posts_the_whole_form_again_where_a_redirect_points) {
    http_server server;
    struct redirect_case {
        int status;
        const char* method;  // of the request to the new place
    };
    const redirect_case cases[] = {{301, "POST"},
                                   {302, "POST"},
                                   {307, "POST"},
                                   {308, "POST"},
                                   {303, "GET"}};  // "see other": the upload was taken
    const std::string bytes = awkward_bytes(100000);
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        m_results = boost::make_shared<recording_function>();
        const binary::ptr data = buffer_of(bytes);
        post(server.url("/old?status=" + std::to_string(c.status) +
                        "&location=/new%3Fbody%3Darrived"),
             one_field(data), task(++id));
        const result_list result = only_result(*m_results);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.text, "arrived");
        EXPECT_EQ(data->size(), 0u);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u * id);
        const recorded_request& moved = requests.back();
        EXPECT_EQ(moved.path, "/new");
        EXPECT_EQ(moved.method, c.method);
        if (moved.method == "POST") {
            ASSERT_EQ(moved.parts.size(), 1u);
            EXPECT_TRUE(moved.parts[0].data == bytes);
        }
    }
}

// The page's cookie belongs to the upload's origin: a redirect within it keeps the cookie, one
// to another host (localhost is not 127.0.0.1) or port is followed, form and all, without it.
TEST_F(request_factory_test, a_redirect_takes_the_cookie_only_within_the_uploads_origin) {
    http_server first;
    http_server second;
    const std::string here = std::to_string(first.port());
    const std::string there = std::to_string(second.port());
    struct origin_case {
        std::string location;
        const http_server& landing;
        bool cookie;
    };
    const origin_case cases[] = {
        {"/landing", first, true},
        {"http://127.0.0.1:" + here + "/landing", first, true},
        {"http://localhost:" + here + "/landing", first, false},
        {"http://127.0.0.1:" + there + "/landing", second, false},
        {"http://localhost:" + there + "/landing", second, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        const std::size_t before = c.landing.requests().size();
        m_results = boost::make_shared<recording_function>();
        post(first.url("/old?status=307&location=" + c.location), one_field(buffer_of("abc")),
             task(1), "session=SECRET");
        EXPECT_TRUE(only_result(*m_results).ok);
        const recorded_request landed = c.landing.wait_for_requests(before + 1).back();
        EXPECT_EQ(landed.path, "/landing");
        ASSERT_EQ(landed.parts.size(), 1u);
        EXPECT_EQ(landed.parts[0].data, "abc");
        const boost::optional<std::string> cookie = std::string("session=SECRET");
        EXPECT_EQ(landed.header("Cookie"), c.cookie ? cookie : boost::none);
    }
    std::size_t asked = 0;
    for (const recorded_request& r : first.requests()) {
        if (r.path != "/old") continue;
        ++asked;
        EXPECT_EQ(r.header("Cookie"), std::string("session=SECRET"));
    }
    EXPECT_EQ(asked, std::size(cases));
}

TEST_F(request_factory_test, cancels_mid_transfer_and_leaves_no_task_behind) {
    http_server server;
    const std::string bytes(4 << 20, 'x');
    const binary::ptr data = buffer_of(bytes);
    // The studio cancels from another thread once bytes are on their way.
    std::thread canceller([this] {
        const bool sending = tirov_test::wait_until(
            [this] {
                const auto lists = m_progress->calls();
                return !lists.empty() && lists.back()[0].cast<long>() > 0;
            },
            boost::chrono::seconds(20));
        if (sending) {
            EXPECT_TRUE(cancel(3));
        }
    });
    post(server.url("/slow?slow_read=1000000"), one_field(data), task(3));
    canceller.join();

    const result_list result = only_result(*m_results);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text,
              "http [" + curl_text(CURLE_ABORTED_BY_CALLBACK) + "], " + result.statistics);
    EXPECT_EQ(result.id, 3);
    boost::smatch m;
    ASSERT_TRUE(boost::regex_match(result.statistics, m, statistics_pattern));
    EXPECT_GT(std::stol(m[1]), 0);
    EXPECT_LT(std::stol(m[1]), std::stol(m[2]));
    EXPECT_EQ(tasks_left(), 0u);
    EXPECT_EQ(cancel(3), false);  // gone
    // What was sent is gone from the buffer; the rest stays.
    EXPECT_GT(data->size(), 0u);
    EXPECT_LT(data->size(), bytes.size());
    const auto requests = server.wait_for_requests(1);
    EXPECT_FALSE(requests[0].complete);
}

TEST_F(request_factory_test, a_cancel_before_the_transfer_takes_effect_at_once) {
    http_server server;
    auto t = task(4);
    ASSERT_TRUE(cancel(4));
    post(server.url("/"), one_field(buffer_of("abc")), std::move(t));
    const result_list result = only_result(*m_results);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text,
              "http [" + curl_text(CURLE_ABORTED_BY_CALLBACK) + "], " + zero_statistics);
    EXPECT_EQ(result.statistics, zero_statistics);
    EXPECT_TRUE(m_progress->calls().empty());
    EXPECT_EQ(tasks_left(), 0u);
}

// A cancel that answers true gets the cancelled outcome, also when it comes after the transfer's
// last progress check; one that comes after the outcome is decided answers false, and the upload
// succeeds. The cancel comes from another thread, as the page's does, a moment after the last
// bytes went to a server that answers at once. The moment follows the end of the transfer (later
// after a true answer, earlier after a false one, by a quarter, so that it finds the end as fast
// in a slow build), and the cancels gather where the transfer ends and the outcome is decided.
TEST_F(request_factory_test, a_cancel_answers_true_exactly_when_the_upload_ends_cancelled) {
    instant_server server;
    const std::string url = server.url();
    std::chrono::nanoseconds delay(0);
    int accepted = 0, refused = 0;
    for (int round = 0; round < 200; ++round) {
        std::atomic<bool> sent{false}, over{false};
        m_results = recording_function::make();
        m_progress = recording_function::make([&sent](const PF::VariantList& list) {
            if (list.at(0) == list.at(1)) sent = true;
        });
        std::thread poster([&, t = task(round)]() mutable {
            post(url, one_field(buffer_of("abc")), std::move(t));
            over = true;
        });
        while (!sent && !over) {
        }
        const auto at = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < at) {
        }
        const bool cancelled = cancel(round);
        poster.join();

        const result_list result = only_result(*m_results);
        ASSERT_TRUE(sent) << "round " << round << ": " << result.text;
        ASSERT_EQ(result.ok, !cancelled)
            << "round " << round << ", cancel " << delay.count() << " ns after the last bytes, "
            << (cancelled ? "accepted" : "refused") << ": " << result.text;
        const std::chrono::nanoseconds step = std::max(delay / 4, std::chrono::nanoseconds(2000));
        if (cancelled) {
            ASSERT_EQ(result.text,
                      "http [" + curl_text(CURLE_ABORTED_BY_CALLBACK) + "], " + result.statistics);
            ++accepted;
            delay += step;
        } else {
            ASSERT_EQ(result.text, "stored");
            ++refused;
            delay = std::max(delay - step, std::chrono::nanoseconds(0));
        }
    }
    std::printf(
        "cancels at the end of a transfer: %d accepted, %d refused, the last %lld us "
        "after the last bytes\n",
        accepted, refused, static_cast<long long>(delay.count() / 1000));
    // The cancels met the end of the transfer: both answers came often.
    EXPECT_GE(accepted, 20);
    EXPECT_GE(refused, 20);
    EXPECT_EQ(tasks_left(), 0u);
}

TEST_F(request_factory_test, without_a_task_the_transfer_is_aborted_and_reported_as_minus_one) {
    http_server server;
    post(server.url("/"), one_field(buffer_of("abc")), nullptr);
    const result_list result = only_result(*m_results);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text,
              "http [" + curl_text(CURLE_ABORTED_BY_CALLBACK) + "], " + zero_statistics);
    EXPECT_EQ(result.id, -1);
}

TEST_F(request_factory_test, refuses_a_cookie_with_a_line_break_before_sending) {
    http_server server;
    for (const char* cookie : {"a=b\r\nX-Injected: 1", "a=b\nX-Injected: 1", "a=b\r"}) {
        m_results = boost::make_shared<recording_function>();
        const binary::ptr data = buffer_of("abc");
        post(server.url("/"), one_field(data), task(5), cookie);
        const result_list result = only_result(*m_results);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.text,
                  "http [" + curl_text(CURLE_BAD_FUNCTION_ARGUMENT) + "], " + zero_statistics);
        EXPECT_EQ(result.id, 5);
        EXPECT_EQ(data->size(), 3u);  // nothing was sent
    }
    EXPECT_EQ(tasks_left(), 0u);
    EXPECT_TRUE(server.requests().empty());
}

// The Cookie header line is the page's cookie as given, and there is none without a cookie.
TEST_F(request_factory_test, sends_a_cookie_header_only_for_a_cookie) {
    http_server server;
    const std::pair<std::string, boost::optional<std::string>> cases[] = {
        {"", boost::none},
        {"a=b", std::string("a=b")},
    };
    std::size_t sent = 0;
    for (const auto& c : cases) {
        post(server.url("/"), one_field(buffer_of("abc")), task(1), c.first);
        const recorded_request r = server.wait_for_requests(++sent).back();
        EXPECT_EQ(r.header_count("Cookie"), c.second ? 1u : 0u) << '"' << c.first << '"';
        EXPECT_EQ(r.header("Cookie"), c.second) << '"' << c.first << '"';
    }
}

TEST_F(request_factory_test, keeps_cookie_values_out_of_info_logs) {
    http_server server;
    testing::internal::CaptureStdout();
    post(server.url("/"), one_field(buffer_of("abc")), task(1), "session=SECRET-4711");
    PF::Log::flush();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("uri: " + server.url("/")), std::string::npos) << out;
    EXPECT_EQ(out.find("SECRET-4711"), std::string::npos) << out;
    EXPECT_EQ(server.requests().at(0).header("Cookie"), std::string("session=SECRET-4711"));
}

TEST_F(request_factory_test, reports_a_form_value_of_the_wrong_type_and_frees_the_task) {
    http_server server;
    struct bad_case {
        const char* kind;
        boost::any value;
        const char* text;
    };
    const bad_case cases[] = {
        {"xml", 42, "form field \"f\" of kind \"xml\" needs a text"},
        {"string", buffer_of("x"), "form field \"f\" of kind \"string\" needs a text"},
        {"binary", std::string("x"), "form field \"f\" of kind \"binary\" needs a binary buffer"},
        {"wav_dvi_adpcm", binary::ptr(),
         "form field \"f\" of kind \"wav_dvi_adpcm\" needs a binary buffer"},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        m_results = boost::make_shared<recording_function>();
        headers form;
        form["a"] = {"string", std::string("fine")};
        form["f"] = {c.kind, c.value};
        post(server.url("/"), form, task(++id));
        const result_list result = only_result(*m_results);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.id, id);
        EXPECT_EQ(result.statistics, "");
    }
    EXPECT_EQ(tasks_left(), 0u);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(request_factory_test, callbacks_that_throw_do_not_stop_the_upload) {
    http_server server;
    auto thrower = [](const PF::VariantList&) { throw std::runtime_error("page gone"); };
    m_results = boost::make_shared<recording_function>(thrower);
    m_progress = boost::make_shared<recording_function>(thrower);
    const binary::ptr data = buffer_of(awkward_bytes(200000));
    post(server.url("/?body=ok"), one_field(data), task(1));
    EXPECT_TRUE(only_result(*m_results).ok);
    EXPECT_FALSE(m_progress->calls().empty());
    EXPECT_TRUE(server.requests().at(0).complete);
    EXPECT_EQ(data->size(), 0u);
    EXPECT_EQ(tasks_left(), 0u);
}

TEST_F(request_factory_test, runs_one_upload_at_a_time_and_instance_never_waits) {
    http_server server;
    recording_function::ptr first_results = boost::make_shared<recording_function>();
    recording_function::ptr first_progress = boost::make_shared<recording_function>();
    auto first_task = task(1);
    std::thread first([&] {
        request_factory::instance().post(server.url("/first?delay=0.8&body=1"), "", first_results,
                                         first_progress, one_field(buffer_of("abc")),
                                         std::move(first_task));
    });
    EXPECT_TRUE(first_progress->wait_for_calls());

    // The first upload is running now.
    const auto asked = std::chrono::steady_clock::now();
    request_factory::instance();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), 0.3);

    post(server.url("/second?body=2"), one_field(buffer_of("abc")), task(2));
    first.join();
    EXPECT_EQ(only_result(*first_results).text, "1");
    EXPECT_EQ(only_result(*m_results).text, "2");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/second");
    EXPECT_GE(requests[1].start_time, requests[0].end_time);
}

// ---- the wait for the turn to send ----

namespace {

typedef std::chrono::steady_clock steady;

double seconds_since(steady::time_point start) {
    return std::chrono::duration<double>(steady::now() - start).count();
}

// Uploads posted on threads of their own, as the studio's workers post them, each noting when its
// result came, counted from its post (its task is made just before, as a page's call makes it).
// The case's end cancels what still runs (every table given) and joins the threads.
class queued_uploads : public request_factory_test {
protected:
    struct upload {
        recording_function::ptr results;
        recording_function::ptr progress = recording_function::make();
        steady::time_point posted = steady::now();
        std::atomic<double> ended{-1};  // seconds from the post to the result
        std::thread thread;

        // Whether the result came, and its time was noted, within `limit`.
        testing::AssertionResult has_ended(boost::chrono::seconds limit) const {
            if (tirov_test::wait_until([this] { return ended >= 0; }, limit))
                return testing::AssertionSuccess();
            return testing::AssertionFailure() << "no result within " << limit.count() << " s";
        }
    };

    upload& post_queued(const std::string& url, std::unique_ptr<upload_task> t) {
        m_uploads.emplace_back(new upload);
        upload& u = *m_uploads.back();
        u.results = recording_function::make(
            [&u](const PF::VariantList&) { u.ended = seconds_since(u.posted); });
        u.thread = std::thread([&u, url, t = std::move(t)]() mutable {
            request_factory::instance().post(url, "", u.results, u.progress,
                                             one_field(buffer_of("abc")), std::move(t));
        });
        return u;
    }

    // An outcome `seconds` after the post it is counted from, printed as measured: not before
    // `at_least`, and before `below` where time bounds hold.
    static void expect_ended(const std::string& what, double seconds, double at_least,
                             double below) {
        std::printf("%s: ended after %.3f s\n", what.c_str(), seconds);
        EXPECT_GE(seconds, at_least) << what;
        if (tirov_test::timing_bounds_hold) {
            EXPECT_LT(seconds, below) << what;
        }
    }

    // Whether `n` uploads have come into the line, the one holding the turn included: the last
    // one posted then waits for its turn. Each case starts with the process's line empty.
    static testing::AssertionResult in_line(std::size_t n) {
        const tirov::http::upload_line& line = tirov::http::upload_line::instance();
        if (tirov_test::wait_until([&] { return line.length() >= n; }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << line.length() << " uploads in the line, not " << n;
    }

    void TearDown() override {
        tirov::http::upload_line::instance().open();
        for (const upload_task_table::ptr& table : m_tables) table->cancel_all();
        m_table->cancel_all();
        for (auto& u : m_uploads) u->thread.join();
        EXPECT_EQ(tasks_left(), 0u);
    }

    std::vector<std::unique_ptr<upload>> m_uploads;
    std::vector<upload_task_table::ptr> m_tables;  // other studios' tables
};

}  // namespace

TEST_F(queued_uploads, a_cancel_ends_an_upload_waiting_for_its_turn_at_once) {
    http_server server;
    upload& hung = post_queued(server.url("/hung?stall=60"), task(1));
    ASSERT_TRUE(hung.progress->wait_for_calls());  // it has the turn and is sending
    // The longest time-out a page can give: a wait as good as endless.
    upload& waiting = post_queued(server.url("/?body=never"), task(2, INT_MAX));
    ASSERT_TRUE(in_line(2));

    const double asked = seconds_since(waiting.posted);
    EXPECT_TRUE(cancel(2));
    ASSERT_TRUE(waiting.has_ended(boost::chrono::seconds(5)));
    const double took = waiting.ended - asked;
    std::printf("cancel of a queued upload to its result: %.3f s\n", took);
    if (tirov_test::timing_bounds_hold) {
        EXPECT_LT(took, 0.2);
    }
    // What a cancelled transfer reports, with nothing sent.
    const result_list result = only_result(*waiting.results);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text,
              "http [" + curl_text(CURLE_ABORTED_BY_CALLBACK) + "], " + zero_statistics);
    EXPECT_EQ(result.id, 2);
    EXPECT_EQ(result.statistics, zero_statistics);
    EXPECT_TRUE(waiting.progress->calls().empty());
    EXPECT_FALSE(cancel(2));  // it has left the table
    // The transfer holding the turn goes on.
    EXPECT_TRUE(hung.results->calls().empty());

    EXPECT_TRUE(cancel(1));
    hung.thread.join();
    m_uploads.erase(m_uploads.begin());
    const auto requests = server.wait_for_requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/hung");
}

// The time-out a page gives is the longest it waits for the outcome, its wait for the turn
// included: three uploads to a server that never answers, asked for together, all end by their
// time-out (not one after the other's).
TEST_F(queued_uploads, uploads_queued_behind_a_hung_one_end_by_their_own_time_out) {
    http_server server;
    for (int id = 1; id <= 3; ++id) post_queued(server.url("/hung?stall=60"), task(id, 5));
    for (auto& u : m_uploads)
        ASSERT_TRUE(u->has_ended(boost::chrono::seconds(20)));
    for (size_t i = 0; i < m_uploads.size(); ++i) {
        const upload& u = *m_uploads[i];
        SCOPED_TRACE(i);
        expect_ended("queued upload " + std::to_string(i + 1) + " with time-out 5", u.ended, 4.9,
                     5.5);
        const result_list result = only_result(*u.results);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.text,
                  "timeout [" + curl_text(CURLE_OPERATION_TIMEDOUT) + "], " + result.statistics);
        EXPECT_EQ(result.id, static_cast<int>(i) + 1);
        EXPECT_TRUE(boost::regex_match(result.statistics, statistics_pattern));
    }
}

// A queued upload's time-out ends its wait also when the transfer holding the turn has none, so
// that nothing else would end the wait.
TEST_F(queued_uploads, a_queued_upload_ends_by_its_time_out_behind_one_without_any) {
    http_server server;
    upload& hung = post_queued(server.url("/hung?stall=60"), task(1));
    ASSERT_TRUE(hung.progress->wait_for_calls());
    upload& waiting = post_queued(server.url("/?body=never"), task(2, 1));
    ASSERT_TRUE(in_line(2));
    ASSERT_TRUE(waiting.has_ended(boost::chrono::seconds(20)));
    expect_ended("queued upload with time-out 1", waiting.ended, 0.9, 1.5);
    const result_list result = only_result(*waiting.results);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text,
              "timeout [" + curl_text(CURLE_OPERATION_TIMEDOUT) + "], " + zero_statistics);
    EXPECT_EQ(result.id, 2);
    EXPECT_TRUE(waiting.progress->calls().empty());
    EXPECT_TRUE(hung.results->calls().empty());  // the transfer holding the turn goes on
}

// An upload to a healthy server, from another studio, queued behind uploads to a hung one: it
// waits for the hung ones up to their time-out, then succeeds.
TEST_F(queued_uploads, a_hung_server_delays_the_uploads_behind_it_up_to_its_time_out) {
    http_server server;
    post_queued(server.url("/hung?stall=60"), task(1, 2));
    post_queued(server.url("/hung?stall=60"), task(2, 2));
    m_tables.push_back(boost::make_shared<upload_task_table>());
    ASSERT_TRUE(in_line(2));
    upload& healthy = post_queued(server.url("/fine?body=fine"), m_tables.back()->add(30));

    ASSERT_TRUE(healthy.has_ended(boost::chrono::seconds(20)));
    expect_ended("the healthy upload, from the first hung upload's post",
                 healthy.ended +
                     std::chrono::duration<double>(healthy.posted - m_uploads[0]->posted).count(),
                 1.9, 2.6);
    const result_list result = only_result(*healthy.results);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, "fine");
    // A hung upload leaves the line before it reports, so its result may come after this one.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(m_uploads[i]->has_ended(boost::chrono::seconds(10))) << i;
        EXPECT_EQ(only_result(*m_uploads[i]->results).text.substr(0, 9), "timeout [") << i;
    }
}

// Module shut-down closes the line: the uploads waiting in it end at once as cancelled ones do,
// and so does any that comes until the line opens again; the transfer holding the turn goes on.
TEST_F(queued_uploads, a_closed_line_ends_the_waiting_uploads_until_it_opens_again) {
    http_server server;
    tirov::http::upload_line& line = tirov::http::upload_line::instance();
    upload& hung = post_queued(server.url("/hung?stall=60"), task(1));
    ASSERT_TRUE(hung.progress->wait_for_calls());
    upload& waiting = post_queued(server.url("/?body=never"), task(2));
    ASSERT_TRUE(in_line(2));

    line.close();
    EXPECT_TRUE(line.is_closed());
    ASSERT_TRUE(waiting.has_ended(boost::chrono::seconds(1)));
    const std::string aborted =
        "http [" + curl_text(CURLE_ABORTED_BY_CALLBACK) + "], " + zero_statistics;
    EXPECT_EQ(only_result(*waiting.results).text, aborted);
    post(server.url("/?body=never"), one_field(buffer_of("abc")), task(3));
    EXPECT_EQ(only_result(*m_results).text, aborted);
    EXPECT_EQ(only_result(*m_results).id, 3);
    EXPECT_TRUE(hung.results->calls().empty());

    line.open();
    EXPECT_FALSE(line.is_closed());
    EXPECT_TRUE(cancel(1));
    ASSERT_TRUE(hung.has_ended(boost::chrono::seconds(10)));
    m_results = recording_function::make();
    post(server.url("/?body=sent"), one_field(buffer_of("abc")), task(4));
    EXPECT_EQ(only_result(*m_results).text, "sent");
}

// The transfer's time, due every three seconds, is a record of the log at debug level (the
// module's tests find it there), never a line of the process's own output.
TEST_F(request_factory_test, writes_no_total_time_line_to_the_process_output) {
    http_server server;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    post(server.url("/?delay=3.3&body=late"), one_field(buffer_of("abc")), task(1, 30));
    PF::Log::flush();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(only_result(*m_results).ok);
    EXPECT_EQ(err.find("TOTAL TIME"), std::string::npos) << err;
    EXPECT_EQ(out.find("TOTAL TIME"), std::string::npos) << out;
}

// ---- the parts on their own ----

TEST(parse_header, stores_header_lines_by_lower_cased_name) {
    struct header_case {
        const char* line;
        const char* name;  // null: not a header line
        const char* value;
    };
    const header_case cases[] = {
        {"Location: /next\r\n", "location", "/next\r\n"},
        {"Host: a:b\r\n", "host", "a:b\r\n"},
        {"  X-Id :  7\r\n", "x-id", "7\r\n"},
        {"X-Empty: \r\n", "x-empty", "\n"},
        {"HTTP/1.1 200 OK\r\n", nullptr, nullptr},
        {"\r\n", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        simple_headers headers;
        EXPECT_EQ(request_factory::parse_header(c.line, headers), c.name != nullptr) << c.line;
        if (c.name) {
            ASSERT_EQ(headers.size(), 1u) << c.line;
            EXPECT_EQ(headers.begin()->first, c.name);
            EXPECT_EQ(headers.begin()->second, c.value);
        } else {
            EXPECT_TRUE(headers.empty()) << c.line;
        }
    }
    simple_headers headers;
    request_factory::parse_header("Set-Cookie: a\r\n", headers);
    request_factory::parse_header("set-cookie: b\r\n", headers);
    EXPECT_EQ(headers["set-cookie"], "b\r\n");
}

class result_mapping : public ::testing::Test {
protected:
    // The result list for one outcome, with a record of known numbers.
    result_list map(CURLcode code, long status, simple_headers headers, const std::string& body,
                    bool with_record = true) {
        recording_function::ptr results = boost::make_shared<recording_function>();
        progress_record record;
        record.ulnow = 5;
        record.ultotal = 10;
        record.dlnow = 1;
        record.dltotal = 2;
        record.total_time = 12.3456789;
        record.task = &m_task;
        request_factory::instance().response_callback(code, status, headers,
                                                      binary(body.data(), body.size()), results,
                                                      with_record ? &record : nullptr);
        return only_result(*results);
    }

    upload_task m_task{9, 0, upload_task_table::ptr()};
};

const std::string known_statistics =
    "ulnow: 5, ultotal: 10, dlnow: 1, dltotal: 2, total_time: 12.3457";

TEST_F(result_mapping, maps_libcurl_results_to_network_codes) {
    struct code_case {
        CURLcode code;
        const char* text;
    };
    const code_case cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, "bad url"},
        {CURLE_COULDNT_CONNECT, "connection"},
        {CURLE_OPERATION_TIMEDOUT, "timeout"},
        {CURLE_TOO_MANY_REDIRECTS, "max redirects"},
        {CURLE_ABORTED_BY_CALLBACK, "http"},
        {CURLE_URL_MALFORMAT, "http"},
        {CURLE_WRITE_ERROR, "http"},
    };
    for (const auto& c : cases) {
        // The status, headers and body are not looked at.
        const result_list r = map(c.code, 200, simple_headers(), "body");
        EXPECT_FALSE(r.ok) << c.code;
        EXPECT_EQ(r.text,
                  std::string(c.text) + " [" + curl_text(c.code) + "], " + known_statistics);
        EXPECT_EQ(r.id, 9);
        EXPECT_EQ(r.statistics, known_statistics);
    }
    const result_list no_record = map(CURLE_COULDNT_CONNECT, 0, simple_headers(), "", false);
    EXPECT_EQ(no_record.text, "connection [" + curl_text(CURLE_COULDNT_CONNECT) + "], ");
    EXPECT_EQ(no_record.id, -1);
    EXPECT_EQ(no_record.statistics, "");
}

TEST_F(result_mapping, maps_http_statuses_with_their_arguments) {
    const simple_headers moved = {{"location", "/next\r\n"}};
    struct status_case {
        long status;
        simple_headers headers;
        const char* body;
        bool ok;
        const char* text;
    };
    const status_case cases[] = {
        {200, {}, "", true, ""},
        {200, {}, "{\"score\": 1}", true, "{\"score\": 1}"},
        {200, {}, "a\r\n\r\nb\r\n\r\nc", true, "b"},
        {301, moved, "x", false, "moved [/next\r\n]"},
        {307, moved, "x", false, "redirected [/next\r\n]"},
        {400, {}, "x", false, "missing args"},
        {422, {}, "x", false, "bad args"},
        {204, {}, "", false, "status [204] content []"},
        {303, {}, "see\r\n\r\nthere", false, "status [303] content [there]"},
        {500, {}, "boom", false, "status [500] content [boom]"},
    };
    for (const auto& c : cases) {
        const result_list r = map(CURLE_OK, c.status, c.headers, c.body);
        EXPECT_EQ(r.ok, c.ok) << c.status;
        EXPECT_EQ(r.text, c.text) << c.status;
        EXPECT_EQ(r.id, 9);
        EXPECT_EQ(r.statistics, known_statistics);
    }
}

TEST_F(result_mapping, a_redirect_without_location_gains_an_empty_entry) {
    simple_headers headers;
    recording_function::ptr results = boost::make_shared<recording_function>();
    request_factory::instance().response_callback(CURLE_OK, 301, headers, binary(), results,
                                                  nullptr);
    EXPECT_EQ(only_result(*results).text, "moved []");
    EXPECT_EQ(headers.count("location"), 1u);
    // No result callback: nothing to report to, nothing breaks.
    request_factory::instance().response_callback(CURLE_OK, 200, headers, binary(),
                                                  tirov::function::ptr(), nullptr);
}

TEST_F(result_mapping, writes_the_total_time_as_a_stream_does) {
    for (const auto& c : {std::make_pair(1.5, "1.5"), std::make_pair(0.0, "0"),
                          std::make_pair(0.000123, "0.000123")}) {
        recording_function::ptr results = boost::make_shared<recording_function>();
        progress_record record;
        record.total_time = c.first;
        simple_headers headers;
        request_factory::instance().response_callback(CURLE_OK, 200, headers, binary(), results,
                                                      &record);
        EXPECT_EQ(
            only_result(*results).statistics,
            std::string("ulnow: 0, ultotal: 0, dlnow: 0, dltotal: 0, total_time: ") + c.second);
    }
}

// The plug-in's own lang.conf has a text for every network code, with a place for each argument
// the client passes (a missing text shows the page the bare code; a misfit, the format error).
TEST(network_messages, the_shipped_texts_take_the_clients_arguments) {
    const std::string conf = tirov_test::source_dir() + "/plugin/conf/";
    testing::internal::CaptureStdout();
    const tirov::settings s(conf + "tirov.conf", conf + "lang.conf");
    testing::internal::GetCapturedStdout();
    const std::string prefix = s.i18n("ERROR_I18N_FORMAT_PREFIX");
    const char* const error = "Couldn't connect to server";
    struct message_case {
        const char* code;
        std::string text;
        std::vector<std::string> arguments;
    };
    const message_case cases[] = {
        {"ZSQ_ERR_NET_BAD_URL", s.i18n("ZSQ_ERR_NET_BAD_URL", error), {error}},
        {"ZSQ_ERR_NET_CONNECTION", s.i18n("ZSQ_ERR_NET_CONNECTION", error), {error}},
        {"ZSQ_ERR_NET_TIMEOUT", s.i18n("ZSQ_ERR_NET_TIMEOUT", error), {error}},
        {"ZSQ_ERR_NET_MAX_REDIRECTS_EXCEEDED",
         s.i18n("ZSQ_ERR_NET_MAX_REDIRECTS_EXCEEDED", error),
         {error}},
        {"ZSQ_ERR_NET_HTTP", s.i18n("ZSQ_ERR_NET_HTTP", error), {error}},
        {"ZSQ_ERR_NET_MOVED_PERMANENTLY",
         s.i18n("ZSQ_ERR_NET_MOVED_PERMANENTLY", std::string("/next\r\n")),
         {"/next\r\n"}},
        {"ZSQ_ERR_NET_REDIRECTED",
         s.i18n("ZSQ_ERR_NET_REDIRECTED", std::string("/next\r\n")),
         {"/next\r\n"}},
        {"ZSQ_ERR_NET_MISSING_ARGS", s.i18n("ZSQ_ERR_NET_MISSING_ARGS"), {}},
        {"ZSQ_ERR_NET_BAD_ARGS", s.i18n("ZSQ_ERR_NET_BAD_ARGS"), {}},
        {"ZSQ_ERR_NET_UNKNOWN_STATUS",
         s.i18n("ZSQ_ERR_NET_UNKNOWN_STATUS", 503L, std::string("{\"busy\": 1}")),
         {"503", "{\"busy\": 1}"}},
        {"ZSQ_ERR_NET_RESPONSE_TOO_LARGE", s.i18n("ZSQ_ERR_NET_RESPONSE_TOO_LARGE", error),
         {error}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_NE(c.text, c.code);
        EXPECT_EQ(c.text.find(prefix), std::string::npos) << c.text;
        for (const auto& a : c.arguments) EXPECT_NE(c.text.find(a), std::string::npos) << c.text;
    }
}

TEST(xferinfo, reports_upload_changes_and_turns_a_cancel_request_into_an_abort) {
    upload_task task(6, 0, upload_task_table::ptr());
    recording_function::ptr progress = boost::make_shared<recording_function>();
    progress_record record;
    record.on_progress = progress;
    record.task = &task;
    auto call = [&](curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
        return request_factory::xferinfo(&record, dltotal, dlnow, ultotal, ulnow);
    };

    testing::internal::CaptureStdout();
    EXPECT_EQ(call(0, 0, 0, 0), 0);
    EXPECT_EQ(call(0, 0, 0, 5), 0);     // nothing to send yet: stored, not reported
    EXPECT_EQ(call(0, 0, 100, 5), 0);   // reported
    EXPECT_EQ(call(0, 0, 100, 5), 0);   // unchanged
    EXPECT_EQ(call(2, 1, 100, 5), 0);   // only the download moved
    EXPECT_EQ(call(2, 2, 100, 25), 0);  // reported
    task.status = upload_task::cancel_requested;
    EXPECT_EQ(call(2, 2, 100, 50), 1);  // aborts, reports and stores nothing
    EXPECT_EQ(task.status, upload_task::cancelled);
    const std::string out = testing::internal::GetCapturedStdout();

    // The progress is a debug record of the log (below its level here), never a line of the
    // process's own output.
    EXPECT_EQ(out.find("ulnow"), std::string::npos) << out;
    const auto lists = progress->calls();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0], (PF::VariantList{5L, 100L, 6}));
    EXPECT_EQ(lists[1], (PF::VariantList{25L, 100L, 6}));
    EXPECT_TRUE(lists[1][0].is_of_type<long>());
    EXPECT_TRUE(lists[1][2].is_of_type<int>());
    EXPECT_EQ(record.ulnow, 25);
    EXPECT_EQ(record.dlnow, 2);
    EXPECT_EQ(record.dltotal, 2);

    // Without a progress callback the numbers are still kept; without a task, abort.
    record.on_progress.reset();
    task.status = upload_task::running;
    EXPECT_EQ(call(0, 0, 100, 75), 0);
    EXPECT_EQ(record.ulnow, 75);
    EXPECT_EQ(progress->calls().size(), 2u);
    record.task = nullptr;
    EXPECT_EQ(call(0, 0, 100, 80), 1);
    EXPECT_EQ(record.ulnow, 75);
}

TEST(upload_task, leaves_its_table_when_deleted) {
    const upload_task_table::ptr table = boost::make_shared<upload_task_table>();
    table->next_id = 1;
    std::unique_ptr<upload_task> a = table->add(0);
    std::unique_ptr<upload_task> b = table->add(0);
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(b->id, 2);
    EXPECT_EQ(a->status, upload_task::running);
    a.reset();
    ASSERT_EQ(table->tasks.size(), 1u);
    EXPECT_EQ(table->tasks.begin()->first, 2);
}
