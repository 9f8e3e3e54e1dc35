// Runs one command (the host with a page) in the surroundings a module page test needs, all set
// before the command starts, so before the module's first entry point:
//   - HOME and the XDG folders (data, desktop, config, cache) and TMPDIR in the work folder;
//   - the ALSA test devices, capture reading the given raw file (the speech fixture);
//   - no proxy variables, so uploads go straight to 127.0.0.1;
//   - with --server, the tests' HTTP server on 127.0.0.1; "@SERVER@" in the command's arguments
//     becomes its "127.0.0.1:<port>", and the requests it received are printed at the end
//     ("server: POST /path status 200 parts file,sentence"), for the test's expectations;
//   - with --stuck-capture, the capture device reads a pipe that is held open and never
//     written to: a recording's audio thread blocks inside ALSA for good, like a device that
//     hangs, and the command runs with a thread that nothing can stop;
//   - with --slow-capture SECONDS, each open of the capture device after PortAudio has listed
//     the devices waits that long before the device captures the given file
//     (tirov_test::slow_capture);
//   - with --slow-listing SECONDS, each of PortAudio's opens of the capture device to list it
//     (at its start) waits that long, as a hung device blocks its open;
//   - with --stuck-playback, the playback device writes into a pipe that is held open and never
//     read: once the pipe is full, a playback's audio thread blocks inside ALSA for good;
//   - with --failing-capture FRAMES, the capture device fails after FRAMES frames of each stream,
//     as a microphone that is pulled out (tirov_test::failing_capture);
//   - with --failing-capture-start, the capture device's start fails (-EIO), and with
//     --slow-capture-start SECONDS it takes that long (tirov_test::failing_start_capture,
//     slow_start_capture);
//   - a /dev/shm of its own (an empty tmpfs in a mount namespace of the command's own), where
//     the machine lets it make one (root): PortAudio's probe of JACK opens JACK's database
//     there (/dev/shm/jack_db-<uid>), and a process that ends inside that open, as a browser
//     that exits while the module lists the devices may, leaves its lock held for good, after
//     which every later probe on the machine waits for ever. Elsewhere the command shares the
//     machine's.
// The exit status is the command's (128 + the signal when a signal ended it).
//
// usage: tirov_page_sandbox --work DIR --capture FILE [--server] [--stuck-capture |
//                           [--slow-capture SECONDS] [--slow-listing SECONDS]] [--stuck-playback]
//                           [--failing-capture FRAMES | --failing-capture-start |
//                            --slow-capture-start SECONDS] -- COMMAND [ARGS...]
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "alsa/alsa_file_devices.h"
#include "support/failing_capture.h"
#include "support/http_server.h"
#include "support/slow_capture.h"
#include "support/stuck_pipe.h"

extern char** environ;

namespace {

struct sandbox_options {
    std::string work;
    std::string capture;
    bool server = false;
    bool stuck_capture = false;
    double slow_capture_seconds = 0;  // 0: the capture device opens at once
    double slow_listing_seconds = 0;  // 0: PortAudio lists it at once
    bool stuck_playback = false;
    unsigned long failing_capture_frames = 0;  // 0: the capture device does not fail
    bool failing_capture_start = false;
    double slow_capture_start_seconds = 0;  // 0: the capture device starts at once
    std::vector<std::string> command;
};

sandbox_options parse(int argc, char** argv) {
    sandbox_options options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--server") {
            options.server = true;
        } else if (arg == "--stuck-capture") {
            options.stuck_capture = true;
        } else if (arg == "--stuck-playback") {
            options.stuck_playback = true;
        } else if (arg == "--failing-capture-start") {
            options.failing_capture_start = true;
        } else if ((arg == "--slow-capture" || arg == "--slow-listing" ||
                    arg == "--slow-capture-start") &&
                   i + 1 < argc) {
            double& seconds = arg == "--slow-capture"   ? options.slow_capture_seconds
                              : arg == "--slow-listing" ? options.slow_listing_seconds
                                                        : options.slow_capture_start_seconds;
            seconds = std::stod(argv[++i]);
            if (!(seconds > 0))
                throw std::invalid_argument(arg + " takes a positive number of seconds");
        } else if (arg == "--failing-capture" && i + 1 < argc) {
            options.failing_capture_frames = std::stoul(argv[++i]);
            if (options.failing_capture_frames == 0)
                throw std::invalid_argument(arg + " takes a positive number of frames");
        } else if ((arg == "--work" || arg == "--capture") && i + 1 < argc) {
            (arg == "--work" ? options.work : options.capture) = argv[++i];
        } else {
            throw std::invalid_argument("unknown argument " + arg);
        }
    }
    for (; i < argc; ++i) options.command.push_back(argv[i]);
    if (options.work.empty() || options.capture.empty() || options.command.empty())
        throw std::invalid_argument(
            "usage: tirov_page_sandbox --work DIR --capture FILE [--server] [--stuck-capture | "
            "[--slow-capture SECONDS] [--slow-listing SECONDS]] [--stuck-playback] "
            "[--failing-capture FRAMES | --failing-capture-start | --slow-capture-start SECONDS] "
            "-- COMMAND [ARGS...]");
    if (options.stuck_capture &&
        (options.slow_capture_seconds > 0 || options.slow_listing_seconds > 0))
        throw std::invalid_argument("--stuck-capture excludes --slow-capture and --slow-listing");
    if ((options.failing_capture_frames > 0) + options.failing_capture_start +
            (options.slow_capture_start_seconds > 0) >
        1)
        throw std::invalid_argument(
            "--failing-capture, --failing-capture-start and --slow-capture-start exclude each "
            "other");
    return options;
}

// The capture device's slave for the faults asked for; none without.
tirov::platform::alsa_file_devices::capture_slave capture_slave(const sandbox_options& options) {
    if (options.failing_capture_frames > 0)
        return tirov_test::failing_capture(options.failing_capture_frames);
    if (options.failing_capture_start) return tirov_test::failing_start_capture();
    if (options.slow_capture_start_seconds > 0)
        return tirov_test::slow_start_capture(
            static_cast<unsigned long>(options.slow_capture_start_seconds * 1000));
    return tirov::platform::alsa_file_devices::capture_slave();
}

std::string made_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
    return path;
}

void set_env(const char* name, const std::string& value) {
    if (setenv(name, value.c_str(), 1) != 0)
        throw std::runtime_error(std::string("setenv ") + name);
}

void replace_all(std::string& text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// In the child before it runs the command: a mount namespace of its own whose mounts stay
// there (private), with an empty tmpfs on /dev/shm. Where a step is not allowed the child goes
// on with what it has. Async-signal-safe: the sandbox has threads (the tests' server).
void own_shared_memory_folder() {
    if (unshare(CLONE_NEWNS) != 0) return;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
}

int run(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("cannot fork: ") + std::strerror(errno));
    if (pid == 0) {
        own_shared_memory_folder();
        execve(argv[0], argv.data(), environ);
        const char failed[] = "tirov_page_sandbox: cannot start the command\n";
        (void)!write(STDERR_FILENO, failed, sizeof failed - 1);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

void print_requests(const tirov_test::http_server& server) {
    for (const tirov_test::recorded_request& r : server.requests()) {
        std::string parts;
        for (const tirov_test::recorded_part& p : r.parts)
            parts += (parts.empty() ? "" : ",") + p.name;
        std::cout << "server: " << r.method << ' ' << r.path << " status " << r.response_status
                  << (r.complete ? "" : " incomplete") << " parts " << parts << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        sandbox_options options = parse(argc, argv);
        const std::string work = made_folder(options.work);
        const std::string home = made_folder(work + "/home");
        set_env("HOME", home);
        set_env("XDG_DATA_HOME", made_folder(made_folder(home + "/.local") + "/share"));
        set_env("XDG_DESKTOP_DIR", made_folder(home + "/Desktop"));
        set_env("XDG_CONFIG_HOME", made_folder(home + "/.config"));
        set_env("XDG_CACHE_HOME", made_folder(home + "/.cache"));
        set_env("TMPDIR", made_folder(work + "/tmp"));
        tirov_test::http_server::clear_proxy_environment();
        std::unique_ptr<tirov_test::stuck_pipe> stuck;
        if (options.stuck_capture) {
            options.capture = work + "/stuck-capture";
            stuck.reset(new tirov_test::stuck_pipe(options.capture));
        }
        std::unique_ptr<tirov_test::slow_capture> slow;
        if (options.slow_capture_seconds > 0 || options.slow_listing_seconds > 0) {
            const auto milliseconds = [](double seconds) {
                return boost::chrono::milliseconds(static_cast<long long>(seconds * 1000));
            };
            slow.reset(new tirov_test::slow_capture(work, options.capture,
                                                    milliseconds(options.slow_capture_seconds),
                                                    milliseconds(options.slow_listing_seconds)));
            options.capture = slow->pipe_path();
        }
        const tirov::platform::alsa_file_devices devices(
            made_folder(work + "/alsa"), options.capture,
            slow ? slow->open_signal_path() : std::string(), capture_slave(options));
        std::unique_ptr<tirov_test::stuck_pipe> stuck_playback;
        if (options.stuck_playback) stuck_playback.reset(new tirov_test::stuck_pipe(devices.played_path()));

        std::unique_ptr<tirov_test::http_server> server;
        if (options.server) {
            server.reset(new tirov_test::http_server());
            const std::string address = "127.0.0.1:" + std::to_string(server->port());
            for (std::string& arg : options.command) replace_all(arg, "@SERVER@", address);
        }
        const int status = run(options.command);
        if (server) print_requests(*server);
        return status;
    } catch (const std::exception& e) {
        std::cerr << "tirov_page_sandbox: " << e.what() << std::endl;
        return 2;
    }
}
