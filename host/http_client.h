#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace tirov_host {

// What one HTTP request answered: the status, the raw header block (status line included) and
// the body; `error` is empty when the exchange completed (whatever its status).
struct http_answer {
    long status = 0;
    std::string headers;
    std::string body;
    std::string error;
};

// The one place that talks to libcurl: a GET, or a POST of `body` with `header_lines`, of an
// http URL on 127.0.0.1 and no other address; no proxy, no redirect, a 30 s limit. Blocks the
// calling thread until the answer is in or `cancelled` is raised. Any thread.
http_answer http_fetch(const std::string& url, bool post, const std::string& body,
                       const std::vector<std::string>& header_lines,
                       const std::atomic<bool>& cancelled);

// Whether `url` is an http URL of 127.0.0.1 (with or without a port).
bool is_loopback_http(const std::string& url);

}  // namespace tirov_host
