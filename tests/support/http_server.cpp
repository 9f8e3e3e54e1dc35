// property_tree's JSON reader includes boost/bind.hpp, which asks for this.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include "support/http_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"
#include "support/test_files.h"

// posix_spawn takes the child's environment from here, so the server starts without the proxy
// variables the constructor has just removed.
extern char** environ;

namespace tirov_test {
namespace {

typedef boost::property_tree::ptree tree;

// The first match wins; an absent header gives boost::none, which a test can tell from a header
// sent with an empty value.
boost::optional<std::string> find_header(const header_list& headers, const std::string& name) {
    for (const auto& h : headers)
        if (boost::iequals(h.first, name)) return h.second;
    return boost::none;
}

header_list headers_of(const tree& t) {
    header_list headers;
    for (const auto& line : t) {
        auto it = line.second.begin();
        const std::string name = it->second.data();
        ++it;
        headers.emplace_back(name, it->second.data());
    }
    return headers;
}

// Turns one entry of the JSON log into a record. A get without a default throws when its key is
// missing, so those keys are required of the server; the ones with a default may be left out.
recorded_request request_of(const tree& t, const temp_dir& dir) {
    // The log holds only the names of the files with the body bytes; they are read from the
    // server's folder, and an empty name gives empty data.
    auto data_of = [&dir](const std::string& name) {
        return name.empty() ? std::string() : read_file(dir.file(name));
    };
    recorded_request r;
    r.index = t.get<int>("index");
    r.method = t.get<std::string>("method");
    r.target = t.get<std::string>("target");
    r.path = t.get<std::string>("path");
    r.query = t.get<std::string>("query");
    r.headers = headers_of(t.get_child("headers"));
    r.complete = t.get<bool>("complete");
    r.body_size = t.get<unsigned long long>("body_size");
    r.body = data_of(t.get<std::string>("body_file", ""));
    // A JSON null reads as the text "null", which does not convert to int, so it gives 0 just as a
    // missing key does.
    r.response_status = t.get<int>("response_status", 0);
    r.start_time = t.get<double>("start_time");
    r.end_time = t.get<double>("end_time");
    if (const auto parts = t.get_child_optional("parts")) {
        r.multipart = true;
        // property_tree turns a JSON null into the string "null", so both that and a missing key
        // have to be mapped to "no error".
        const std::string error = t.get<std::string>("multipart_error", "null");
        r.multipart_error = error == "null" ? "" : error;
        for (const auto& p : *parts) {
            recorded_part part;
            part.headers = headers_of(p.second.get_child("headers"));
            part.name = p.second.get<std::string>("name", "");
            // Asks for the key itself, so a part sent with an empty filename still counts as
            // having one.
            part.has_filename = static_cast<bool>(p.second.get_child_optional("filename"));
            part.filename = p.second.get<std::string>("filename", "");
            part.content_type = p.second.get<std::string>("content_type", "");
            part.data = data_of(p.second.get<std::string>("data_file"));
            r.parts.push_back(part);
        }
    }
    return r;
}

// Polls without blocking, and at least once even for 0 seconds. True means that the child has been
// reaped: its pid may then belong to another process and must not be signalled again.
bool exited(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace

boost::optional<std::string> recorded_part::header(const std::string& n) const {
    return find_header(headers, n);
}

boost::optional<std::string> recorded_request::header(const std::string& name) const {
    return find_header(headers, name);
}

// Shows a header sent twice, which header() hides by returning the first one.
size_t recorded_request::header_count(const std::string& name) const {
    size_t n = 0;
    for (const auto& h : headers)
        if (boost::iequals(h.first, name)) ++n;
    return n;
}

void http_server::clear_proxy_environment() {
    // Environment names are case-sensitive, so both spellings go. This changes the whole process,
    // and unsetenv is not thread-safe: call it before other threads use the environment.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        unsetenv(name);
}

http_server::http_server(const std::string& routes_json) : m_dir(new temp_dir) {
    clear_proxy_environment();
    const std::string script = source_dir() + "/tests/support/http_server.py";
    const std::string log = m_dir->file("requests.json");
    const std::string port_file = m_dir->file("port");
    const std::string output = m_dir->file("server.out");
    // Debian's interpreter by its path: a version manager's shim that comes first in PATH can
    // take seconds to start one.
    const std::string python = "/usr/bin/python3";
    std::vector<std::string> args = {python, script, "--log", log, "--port-file", port_file};
    if (!routes_json.empty()) {
        write_file(m_dir->file("routes.json"), routes_json);
        args.push_back("--routes");
        args.push_back(m_dir->file("routes.json"));
    }
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not grow or change from here until the
    // spawn.
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to the file first, and only then is standard error made a copy of it;
    // the other way round, errors would miss the file that the start-up failure message quotes.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn returns its error number instead of setting errno, hence the test of rc.
    const int rc = posix_spawn(&m_pid, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + python + " for the test HTTP server");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The port file is the sign that the server is up. A child that ends early is noticed within
    // about 10 ms instead of after the full 20 seconds.
    while (!boost::filesystem::exists(port_file)) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid ||
            std::chrono::steady_clock::now() > deadline) {
            std::string said;
            // The output only explains the failure; if it cannot be read, the start-up error below
            // must still be the one thrown.
            try {
                said = read_file(output);
            } catch (const std::exception&) {
            }
            if (!exited(m_pid, 0)) {
                kill(m_pid, SIGKILL);
                exited(m_pid, 5);
            }
            m_pid = -1;
            throw std::runtime_error("the test HTTP server did not start: " + said);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_port = std::stoi(read_file(port_file));
}

http_server::~http_server() {
    // kill() with 0 or -1 would signal a whole process group or every process it may reach, so no
    // such value may get past here.
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    // SIGTERM gets five seconds before SIGKILL. Waiting also reaps the child, and m_dir is
    // destroyed only after this body, so the folder outlasts the server's normal end.
    if (!exited(m_pid, 5)) {
        kill(m_pid, SIGKILL);
        exited(m_pid, 5);
    }
}

std::string http_server::base_url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string http_server::url(const std::string& path_and_query) const {
    return base_url() + path_and_query;
}

// Parses the whole log afresh on each call, so the records returned are a snapshot that later
// requests do not change.
std::vector<recorded_request> http_server::requests() const {
    tree log;
    std::istringstream in(read_file(m_dir->file("requests.json")));
    boost::property_tree::read_json(in, log);
    std::vector<recorded_request> result;
    for (const auto& r : log) result.push_back(request_of(r.second, *m_dir));
    return result;
}

std::vector<recorded_request> http_server::wait_for_requests(size_t count,
                                                             double timeout_seconds) const {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    for (;;) {
        // Reads before looking at the clock, so even a zero time-out gets one try. The result may
        // exceed the count: waiting for 2 when 3 are recorded returns all 3.
        std::vector<recorded_request> result = requests();
        if (result.size() >= count) return result;
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the test HTTP server recorded " +
                                     std::to_string(result.size()) + " requests, not " +
                                     std::to_string(count));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace tirov_test
