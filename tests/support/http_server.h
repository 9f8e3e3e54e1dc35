#pragma once

#include <sys/types.h>

#include <boost/optional.hpp>
#include <boost/optional/optional_io.hpp>  // tests compare and print header values
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tirov_test {

class temp_dir;

typedef std::vector<std::pair<std::string, std::string>> header_list;

// One part of a multipart/form-data body, as the server parsed it.
struct recorded_part {
    header_list headers;   // the part's header lines in order
    std::string name;      // from Content-Disposition
    std::string filename;  // empty when the part has none
    bool has_filename = false;
    std::string content_type;  // empty when the part has none
    std::string data;          // the part's bytes

    boost::optional<std::string> header(const std::string& name) const;
};

// One request the server received.
struct recorded_request {
    int index = 0;       // arrival order, from 0
    std::string method;  // "POST"...
    std::string target;  // path and query as sent
    std::string path;
    std::string query;
    header_list headers;
    bool complete = false;             // the whole body arrived
    unsigned long long body_size = 0;  // body bytes that arrived
    std::string body;                  // the body (empty in sink mode)
    bool multipart = false;            // the body was parsed as multipart/form-data
    std::string multipart_error;       // empty when the body parsed cleanly
    std::vector<recorded_part> parts;
    int response_status = 0;  // 0 when the server sent no answer
    double start_time = 0;    // seconds since the epoch: the request head arrived
    double end_time = 0;      // the answer was sent or the request given up

    // The first header of that name, compared without regard to case.
    boost::optional<std::string> header(const std::string& name) const;
    size_t header_count(const std::string& name) const;
};

// The tests' HTTP server (tests/support/http_server.py) as a child process on 127.0.0.1.
// The constructor clears the proxy environment variables (so libcurl and curl go straight to
// the loopback server), starts the server and waits until it listens; the destructor kills it.
// Query parameters and routes choose its answers (see the script for the options).
class http_server {
public:
    // routes_json: a JSON object {path: {option: value}}; empty for none.
    explicit http_server(const std::string& routes_json = "");
    ~http_server();
    http_server(const http_server&) = delete;
    http_server& operator=(const http_server&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string base_url() const;
    // base_url() + path_and_query ("/upload?status=422")
    std::string url(const std::string& path_and_query) const;

    // The requests recorded so far, in arrival order.
    std::vector<recorded_request> requests() const;
    // Waits until `count` requests are recorded (throws std::runtime_error after the time-out).
    std::vector<recorded_request> wait_for_requests(size_t count,
                                                    double timeout_seconds = 10) const;

    // Removes every environment variable that would send libcurl to a proxy.
    static void clear_proxy_environment();

private:
    std::unique_ptr<temp_dir> m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace tirov_test
