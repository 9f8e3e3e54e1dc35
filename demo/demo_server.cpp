// The demo's stand-in for the upload and speech-assessment services: the loopback server as a
// program of its own, which the demo's run script starts beside the browser.
//
//   tirov_demo_server URL_FILE
//
// Listens on 127.0.0.1 on a free port, writes its address ("http://127.0.0.1:<port>") as one
// line into URL_FILE once it accepts connections, and serves until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "demo/loopback_server.h"

namespace {

// The address goes into a temporary file renamed into place, so a reader never sees half a line.
void publish(const std::string& url, const std::string& path) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << url << '\n';
        if (!out.flush()) throw std::runtime_error("cannot write " + partial);
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot rename " + partial + " to " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::cerr << "usage: tirov_demo_server URL_FILE\n";
        return 2;
    }
    // The signals are waited for below; the server's thread must not take them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    try {
        tirov_demo::loopback_server server;
        publish(server.url(""), argv[1]);
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
    } catch (const std::exception& e) {
        std::cerr << "tirov_demo_server: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
