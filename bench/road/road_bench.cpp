// The whole road through the browser: the host runs pages with the built module, in a folder of
// the benchmark's own (the module's link and configuration, HOME, the ALSA test devices with the
// speech sample as capture, no proxy variables).
//
// calls      page script calling get_buffer_count() and reading buffer_count 100,000 times,
//            beside the engine's own cost of an empty native call measured in the same run;
//            the module's side is the difference.
// callbacks  the latency from the audio thread queuing a level callback to the page function
//            running, during recordings of 1024-frame blocks (15.6 callbacks a second) and of
//            16-frame blocks (1,000 a second with a sound card; the test device is faster, see
//            paced_capture). The audio thread's moment is when its trace line
//            ("got N frames at volumn L", written just before the callback is queued) reaches
//            this program through a terminal, where the module's standard output is
//            line-buffered; the page's is performance.now() in the level function. Both are
//            the monotonic clock. The terminal and the wake-up of the thread that reads it
//            delay the audio side's stamp (by up to about 0.1 ms on a loaded machine, where
//            medians come out slightly below zero), so the figures lean low by that much; the
//            trace line's formatting, done before the queuing, leans them high.
//
// usage: bench_road [calls] [callbacks]   (both by default)
// Measure from a Release build without sanitizers.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "alsa/alsa_file_devices.h"

extern char** environ;

namespace fs = boost::filesystem;

namespace {

// Microseconds of CLOCK_MONOTONIC, the clock of the page's performance.now().
double monotonic_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// A line of output with the moment it arrived.
struct line {
    double at_us;
    std::string text;
};

// The benchmark's folder: user folders and the module's link with its configuration.
class road_folder {
public:
    road_folder() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tirov-road-XXXXXX";
        if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
        const fs::path home = m_path / "home";
        fs::create_directories(home / ".local/share");
        fs::create_directories(home / "Desktop");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_DESKTOP_DIR", (home / "Desktop").c_str(), 1);
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        fs::create_directories(m_path / "module");
        fs::create_directories(m_path / "alsa");
        m_module = m_path / "module" / fs::path(TIROV_ROAD_MODULE).filename();
        fs::create_symlink(TIROV_ROAD_MODULE, m_module);
        fs::copy_file(TIROV_ROAD_LANG_CONF, m_path / "module" / "lang.conf");
    }
    ~road_folder() {
        boost::system::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    road_folder(const road_folder&) = delete;
    road_folder& operator=(const road_folder&) = delete;

    const fs::path& path() const { return m_path; }
    const fs::path& module() const { return m_module; }

    // The module's configuration: a trusted page, console logging at `level`.
    void configure(const std::string& level) const {
        std::ofstream conf((m_path / "module" / "tirov.conf").string(), std::ios::trunc);
        conf << "[system]\nlang=en_US\ntrusted=http://road\\.test/.*\n"
                "[log]\ntype=console\nlevel="
             << level << "\nlogconfig=false\nlogdevice=false\n";
    }

private:
    fs::path m_path;
    fs::path m_module;
};

// Runs the host with `page`; its standard output (the module's log and the page's console.log)
// comes back line by line, each stamped when it arrived. On a terminal when `terminal`, else
// through a pipe.
std::vector<line> run_host(const road_folder& folder, const std::string& page, bool terminal) {
    int reader = -1, writer = -1;
    if (terminal) {
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&reader, &writer, nullptr, &raw, nullptr) != 0)
            throw std::runtime_error("openpty failed");
    } else {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        reader = fds[0];
        writer = fds[1];
    }
    const std::string url = "http://road.test/" + page;
    const std::string page_path = std::string(TIROV_ROAD_PAGES) + "/" + page;
    std::vector<std::string> args = {TIROV_ROAD_HOST, "--module", folder.module().string(),
                                     "--url",         url,        page_path};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writer, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, reader);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(writer);
    if (error != 0)
        throw std::runtime_error(std::string("cannot start the host: ") + strerror(error));

    std::vector<line> lines;
    std::string pending;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(reader, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EOF, or EIO once the terminal's other side has closed
        const double at = monotonic_us();
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string text = pending.substr(0, end);
            if (!text.empty() && text.back() == '\r') text.pop_back();
            lines.push_back(line{at, text});
            pending.erase(0, end + 1);
        }
    }
    close(reader);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        for (const line& l : lines) std::cerr << l.text << '\n';
        throw std::runtime_error("the host failed on " + page);
    }
    return lines;
}

// The capture device's input without a backlog: the speech sample, over and over, written into
// a named pipe that the ALSA capture device reads, 16 frames a millisecond and never more than
// 4 ms ahead of the reader. The file device takes what the pipe holds and fills the rest of a
// block with silence, so blocks come as fast as PortAudio asks for them (faster than a sound
// card would), but an open device that does not capture yet builds up nothing to burst through
// when the recording starts. Each time the device is opened (PortAudio probes it too) the
// writer starts again.
class paced_capture {
public:
    // `path` is the capture file the devices were made with; it becomes the pipe.
    explicit paced_capture(const std::string& path) : m_samples(read_samples(path)) {
        if (unlink(path.c_str()) != 0 || mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("cannot make the capture pipe " + path);
        signal(SIGPIPE, SIG_IGN);
        m_writer = std::thread([this, path] { write_loop(path); });
    }
    ~paced_capture() {
        m_stop = true;
        m_writer.join();
    }
    paced_capture(const paced_capture&) = delete;
    paced_capture& operator=(const paced_capture&) = delete;

private:
    static std::vector<char> read_samples(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }

    void write_loop(const std::string& path) {
        const std::size_t chunk = 16 * 2;  // 16 frames of 16-bit mono: 1 ms
        while (!m_stop) {
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {  // no reader yet
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            timespec due{};
            clock_gettime(CLOCK_MONOTONIC, &due);
            for (std::size_t at = 0; !m_stop; at = (at + chunk) % (m_samples.size() - chunk)) {
                // Only while the device reads: what it has not taken yet stays under 4 ms, so
                // that an open device that does not capture yet gets no backlog to burst through.
                int pending = 0;
                if (ioctl(fd, FIONREAD, &pending) != 0) break;
                if (pending < 4 * static_cast<int>(chunk) &&
                    write(fd, m_samples.data() + at, chunk) < 0)
                    break;  // the reader has gone
                due.tv_nsec += 1000000;
                if (due.tv_nsec >= 1000000000) {
                    due.tv_nsec -= 1000000000;
                    ++due.tv_sec;
                }
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                if (now.tv_sec > due.tv_sec + 1) due = now;  // stalled: no catching up in a burst
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
            }
            close(fd);
        }
    }

    std::vector<char> m_samples;
    std::atomic<bool> m_stop{false};
    std::thread m_writer;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()));
    return values[at];
}

void bench_calls(const road_folder& folder) {
    folder.configure("warn");
    std::map<std::string, double> us;
    const std::regex figure("calls: (\\w+) ([0-9.]+)");
    for (const line& l : run_host(folder, "calls.html", false)) {
        std::smatch m;
        if (std::regex_search(l.text, m, figure)) us[m[1]] = std::stod(m[2]);
    }
    std::cout << std::fixed << std::setprecision(3)
              << "page calls, microseconds per call (best of 5 loops of 100,000):\n"
              << "  empty native call (engine)      " << us["empty_native"] << '\n'
              << "  script function call (engine)   " << us["script_function"] << '\n'
              << "  get_buffer_count()              " << us["method"] << "  net of the engine "
              << us["method"] - us["empty_native"] << '\n'
              << "  buffer_count (property read)    " << us["property"] << "  net of the engine "
              << us["property"] - us["empty_native"] << '\n'
              << "  goal: under 2 us net\n";
}

void bench_callbacks(const road_folder& folder) {
    folder.configure("trace");
    const std::vector<line> lines = run_host(folder, "callbacks.html", true);
    // The audio thread's moments, by block size, in order.
    std::map<int, std::vector<double>> queued;
    const std::regex level_line("got (\\d+) frames at volumn");
    // "callbacks: frames F ok B elapsed_ms E times T,T,...": read by hand, the times are many
    // (std::regex recurses per character).
    const std::string page_mark = "callbacks: frames ";
    std::vector<std::pair<int, std::string>> page_runs;
    for (const line& l : lines) {
        std::smatch m;
        const std::size_t mark = l.text.find(page_mark);
        if (mark != std::string::npos) {
            std::istringstream fields(l.text.substr(mark + page_mark.size()));
            int frames = 0;
            std::string ok_word, ok, elapsed_word, elapsed, times_word, times;
            fields >> frames >> ok_word >> ok >> elapsed_word >> elapsed >> times_word >> times;
            page_runs.emplace_back(frames, times);
            std::cout << "recording of " << frames << "-frame blocks: completed " << ok << " after "
                      << elapsed << " ms\n";
        } else if (l.text.size() < 4096 && std::regex_search(l.text, m, level_line)) {
            queued[std::stoi(m[1])].push_back(l.at_us);
        }
    }
    for (const auto& run : page_runs) {
        std::vector<double> ran;
        std::stringstream times(run.second);
        for (std::string t; std::getline(times, t, ',');)
            if (!t.empty()) ran.push_back(std::stod(t) * 1000);  // ms to us
        const std::vector<double>& sent = queued[run.first];
        std::cout << "  " << sent.size() << " queued, " << ran.size() << " ran";
        if (sent.size() != ran.size() || ran.size() < 2) {
            std::cout << ": cannot pair them\n";
            continue;
        }
        std::vector<double> latency, first_quarter, last_quarter;
        for (std::size_t i = 0; i < ran.size(); ++i) {
            const double ms = (ran[i] - sent[i]) / 1000;
            latency.push_back(ms);
            if (i < ran.size() / 4) first_quarter.push_back(ms);
            if (i >= ran.size() - ran.size() / 4) last_quarter.push_back(ms);
        }
        const double seconds = (ran.back() - ran.front()) / 1e6;
        std::cout << std::fixed << std::setprecision(3) << ", " << (ran.size() - 1) / seconds
                  << " callbacks/s\n"
                  << "  latency ms: median " << percentile(latency, 0.5) << ", p99 "
                  << percentile(latency, 0.99) << ", max " << percentile(latency, 1.0)
                  << "; median of the first quarter " << percentile(first_quarter, 0.5)
                  << ", of the last " << percentile(last_quarter, 0.5) << " (queue growth shows"
                  << " as a rising latency)\n";
    }
    std::cout << "  goals: median under 1 ms, p99 under 5 ms, 1,000/s without growth\n";
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string> wanted(argv + 1, argv + argc);
        if (wanted.empty()) wanted = {"calls", "callbacks"};
        road_folder folder;
        const std::string capture = (folder.path() / "capture.raw").string();
        fs::copy_file(TIROV_ROAD_SPEECH, capture);
        const tirov::platform::alsa_file_devices devices((folder.path() / "alsa").string(),
                                                         capture);
        const paced_capture pace(capture);
        for (const std::string& what : wanted) {
            if (what == "calls")
                bench_calls(folder);
            else if (what == "callbacks")
                bench_callbacks(folder);
            else
                throw std::invalid_argument("unknown part " + what + " (calls, callbacks)");
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "bench_road: " << e.what() << std::endl;
        return 1;
    }
}
