/*
 * Accepts HTTP connections on a loopback port and describes the multipart forms posted to it back
 * to their sender as JSON. The constructor starts one thread that runs the io_context, and the
 * handlers all run there, so exchanges can overlap yet need no lock. An accepted connection goes
 * from start to read_body to reply to close, and answer_to works on the complete body in memory.
 * Pending handlers hold their exchange by shared_ptr, which keeps it alive until the last of them
 * is gone.
 */
#include "demo/loopback_server.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

namespace tirov_demo {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Compared with Content-Length before the rest of the body is read; a body of exactly 67,108,864
// bytes still passes.
const std::size_t body_limit = 64 * 1024 * 1024;
const std::size_t head_limit = 64 * 1024;
const std::chrono::seconds exchange_limit(30);  // a client that stalls is dropped

struct request_head {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
};

// Serves both the request and the parts of its body. The first line gives method and path, the
// others headers: a repeated name keeps its last value, and a line without a colon is skipped,
// such as the lone CR that ends a request head. getline leaves a CR on the lines; trim_copy takes
// it off the values.
request_head parse_head(const std::string& text) {
    request_head head;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    std::istringstream first(line);
    first >> head.method >> head.path;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        head.headers[boost::algorithm::to_lower_copy(line.substr(0, colon))] =
            boost::algorithm::trim_copy(line.substr(colon + 1));
    }
    return head;
}

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The value of `parameter` ("boundary", "name") in a header value, quotes removed.
std::string parameter_of(const std::string& value, const std::string& parameter) {
    const std::string key = parameter + "=";
    std::size_t at = 0;
    for (;;) {
        at = value.find(key, at);
        if (at == std::string::npos) return std::string();
        // The match must begin a parameter: in form-data; filename="a.wav"; name="file" the first
        // name= follows an e and is passed over.
        if (at == 0 || value[at - 1] == ' ' || value[at - 1] == ';') break;
        at += key.size();
    }
    std::size_t begin = at + key.size();
    if (begin < value.size() && value[begin] == '"') {
        const std::size_t end = value.find('"', begin + 1);
        return value.substr(begin + 1, end == std::string::npos ? end : end - begin - 1);
    }
    const std::size_t end = value.find(';', begin);
    return boost::algorithm::trim_copy(
        value.substr(begin, end == std::string::npos ? end : end - begin));
}

struct answer {
    int status;
    std::string json;
};

answer refusal(int status, const std::string& why) {
    return answer{status, "{\"error\": " + json_text(why) + "}"};
}

// What the service answers to a POST: the multipart body's field names and sizes.
answer answer_to(const request_head& head, const std::string& body) {
    const auto type = head.headers.find("content-type");
    if (type == head.headers.end() || type->second.compare(0, 19, "multipart/form-data") != 0)
        return refusal(415, "not multipart/form-data");
    const std::string boundary = parameter_of(type->second, "boundary");
    if (boundary.empty()) return refusal(400, "no boundary");

    const std::string delimiter = "--" + boundary;
    std::string fields;
    std::size_t at = body.find(delimiter);
    if (at == std::string::npos) return refusal(400, "no part");
    for (;;) {
        // On entry `at` is the start of a delimiter. With boundary X, a part with the header "A:
        // b" and the data "hello" runs so: at 0 becomes 3, headers_end is 9, data 13, next 18,
        // which gives 5 bytes. The line break before a delimiter belongs to the delimiter, not to
        // the data, so at moves on to 20, where the following --X starts.
        at += delimiter.size();
        if (body.compare(at, 2, "--") == 0) break;  // the closing delimiter
        if (body.compare(at, 2, "\r\n") != 0) return refusal(400, "bad delimiter line");
        const std::size_t headers_end = body.find("\r\n\r\n", at);
        if (headers_end == std::string::npos) return refusal(400, "part without headers");
        const std::size_t data = headers_end + 4;
        const std::size_t next = body.find("\r\n" + delimiter, data);
        if (next == std::string::npos) return refusal(400, "unterminated part");
        // parse_head takes the first line for a request line; the added line break gives it an
        // empty one, without which the part's first header would be lost.
        const request_head part = parse_head("\r\n" + body.substr(at + 2, headers_end - at - 2));
        const auto disposition = part.headers.find("content-disposition");
        const std::string name = disposition == part.headers.end()
                                     ? std::string()
                                     : parameter_of(disposition->second, "name");
        fields += std::string(fields.empty() ? "" : ", ") + "{\"name\": " + json_text(name) +
                  ", \"bytes\": " + std::to_string(next - data) + "}";
        at = next + 2;
    }
    return answer{200, "{\"path\": " + json_text(head.path) + ", \"fields\": [" + fields + "]}"};
}

const char* reason_of(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 405:
            return "Method Not Allowed";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        default:
            return "Error";
    }
}

// One request and its answer on one connection.
struct exchange : std::enable_shared_from_this<exchange> {
    explicit exchange(asio::io_context& io)
        : socket(io), in(head_limit + body_limit), deadline(io) {}

    void start() {
        const std::shared_ptr<exchange> self = shared_from_this();
        // One deadline covers the whole exchange; no later step renews it. On expiry close aborts
        // the pending read or write, whose handler then calls close a second time. A cancelled
        // wait arrives with an error and does nothing.
        deadline.expires_after(exchange_limit);
        deadline.async_wait([self](const boost::system::error_code& error) {
            if (!error) self->close();
        });
        asio::async_read_until(socket, in, "\r\n\r\n",
                               [self](const boost::system::error_code& error, std::size_t size) {
                                   if (error) return self->close();
                                   self->read_body(size);
                               });
    }

    void read_body(std::size_t head_size) {
        head = parse_head(std::string(asio::buffers_begin(in.data()),
                                      asio::buffers_begin(in.data()) + head_size));
        in.consume(head_size);
        if (head.method != "POST") return reply(refusal(405, "only POST is served"));
        const auto length = head.headers.find("content-length");
        if (length == head.headers.end()) return reply(refusal(411, "no Content-Length"));
        std::size_t size = 0;
        try {
            size = std::stoull(length->second);
        } catch (const std::exception&) {
            return reply(refusal(400, "bad Content-Length"));
        }
        if (size > body_limit) return reply(refusal(413, "body too large"));
        // The read of the head may have taken in the start of the body as well: with 1000 bytes
        // announced and 300 already here, 700 are missing. With none missing the read completes
        // without waiting for the client.
        const std::size_t missing = size > in.size() ? size - in.size() : 0;
        const std::shared_ptr<exchange> self = shared_from_this();
        asio::async_read(socket, in, asio::transfer_exactly(missing),
                         [self, size](const boost::system::error_code& error, std::size_t) {
                             if (error) return self->close();
                             const auto begin = asio::buffers_begin(self->in.data());
                             self->reply(answer_to(self->head, std::string(begin, begin + size)));
                         });
    }

    void reply(const answer& a) {
        std::ostringstream text;
        text << "HTTP/1.1 " << a.status << ' ' << reason_of(a.status) << "\r\n"
             << "Content-Type: application/json\r\n"
             << "Content-Length: " << a.json.size() << "\r\n"
             << "Connection: close\r\n\r\n"
             << a.json;
        // A member, because async_write only refers to the bytes: they must stay in place until
        // its handler runs.
        response = text.str();
        const std::shared_ptr<exchange> self = shared_from_this();
        asio::async_write(socket, asio::buffer(response),
                          [self](const boost::system::error_code&, std::size_t) { self->close(); });
    }

    void close() {
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        // The timer's handler holds the exchange too; without the cancel it would stay in memory
        // until the 30 seconds are over.
        deadline.cancel();
    }

    tcp::socket socket;
    asio::streambuf in;
    asio::steady_timer deadline;
    request_head head;
    std::string response;
};

}  // namespace

loopback_server::loopback_server()
    : m_acceptor(m_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    // Queued before the thread starts, since run returns at once when it has no work. The acceptor
    // already listens by then, on a port the system picked for the 0, so url works as soon as the
    // constructor returns.
    accept_next();
    m_thread = std::thread([this] {
        try {
            m_io.run();
        } catch (const std::exception& e) {
            std::cerr << "loopback server stopped: " << e.what() << std::endl;
        }
    });
}

loopback_server::~loopback_server() {
    // stop makes run return without waiting for open exchanges. The thread uses m_io, so it must
    // be joined before the members go.
    m_io.stop();
    m_thread.join();
}

std::string loopback_server::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_acceptor.local_endpoint().port()) + path;
}

void loopback_server::accept_next() {
    const std::shared_ptr<exchange> next = std::make_shared<exchange>(m_io);
    m_acceptor.async_accept(next->socket, [this, next](const boost::system::error_code& error) {
        if (error == asio::error::operation_aborted) return;  // stopping
        if (!error) next->start();
        // The next accept does not wait for this exchange to end. After a failed accept the unused
        // exchange is dropped with its handler.
        accept_next();
    });
}

}  // namespace tirov_demo
