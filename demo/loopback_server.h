#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>
#include <thread>

namespace tirov_demo {

// A small HTTP server on 127.0.0.1, on a free port, standing in for the upload and
// speech-assessment services. It answers every multipart/form-data POST, on any path, with a
// short JSON text saying what it received:
//   {"path": "/1/assess.wav", "fields": [{"name": "sentence", "bytes": 38}, ...]}
// and anything else with an error status and a JSON text saying why. It serves one
// connection after the other on a thread of its own; the destructor stops it.
class loopback_server {
public:
    loopback_server();
    ~loopback_server();
    loopback_server(const loopback_server&) = delete;
    loopback_server& operator=(const loopback_server&) = delete;

    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string& path) const;

private:
    void accept_next();

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    std::thread m_thread;
};

}  // namespace tirov_demo
