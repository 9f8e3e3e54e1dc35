// Upload throughput: request_factory::post of one large binary part to the loopback test server,
// beside `curl -F data=@file` posting the same bytes to the same server, in one run.
//
//   http_upload_bench [megabytes=50] [rounds=5]
//
// The server runs in sink mode (it counts the body and keeps nothing), so both clients meet the
// same receiving end; the rounds alternate between the clients and the median of each is
// compared.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "PluginAuto/log4cplus/Log.h"
#include "core/http_request/request_factory.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

extern char** environ;

namespace {

// Keeps the last list; counts the calls.
class last_list : public tirov::function {
public:
    PF::variant invoke(const PF::VariantList& args) override {
        invoke_async(args);
        return PF::variant();
    }
    void invoke_async(const PF::VariantList& args) override {
        last = args;
        ++calls;
    }
    PF::VariantList last;
    long calls = 0;
};

double cpu_seconds(const rusage& u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Processor time of this process (user and system), in seconds.
double own_cpu_seconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return cpu_seconds(u);
}

double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Standard output goes to /dev/null while alive (the client's progress lines).
class quiet_stdout {
public:
    quiet_stdout() : m_saved(dup(1)) {
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~quiet_stdout() {
        std::fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
    }

private:
    int m_saved;
};

// Runs curl; returns its processor time.
double run_curl(const std::string& file, const std::string& url) {
    std::vector<std::string> args = {
        "curl", "-s", "-S", "-f", "-o", "/dev/null", "--noproxy", "*", "-F", "data=@" + file, url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot run curl");
    int status = 0;
    rusage usage;
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
    return cpu_seconds(usage);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const unsigned long megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
        const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
        const unsigned long size = megabytes << 20;

        PF::Log::initLogging();
        tirov_test::http_server server;  // clears the proxy variables for both clients
        const std::string url = server.url("/sink?sink=1&body=ok");
        tirov_test::temp_dir dir;
        std::string bytes(size, '\0');
        unsigned state = 12345;
        for (char& b : bytes) b = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
        tirov_test::write_file(dir.file("body.bin"), bytes);

        std::vector<double> plain_cpu, progress_cpu, tool_cpu;
        auto ours = [&](bool with_progress) {
            // The copy into the buffer is the studio's work, not the client's: outside the clock.
            const tirov::binary::ptr data = boost::make_shared<tirov::binary>(bytes.data(), size);
            tirov::http::headers form;
            form["data"] = {"binary", data};
            const auto result = boost::make_shared<last_list>();
            const auto progress = boost::make_shared<last_list>();
            std::unique_ptr<tirov::http::upload_task> task(
                new tirov::http::upload_task(1, 0, tirov::http::upload_task_table::ptr()));
            const double cpu = own_cpu_seconds();
            const double s = seconds_of([&] {
                quiet_stdout quiet;
                tirov::http::request_factory::instance().post(
                    url, "", result, with_progress ? progress : tirov::function::ptr(), form,
                    std::move(task));
            });
            (with_progress ? progress_cpu : plain_cpu).push_back(own_cpu_seconds() - cpu);
            if (result->last.empty() || !result->last[0].cast<bool>())
                throw std::runtime_error("upload failed: " +
                                         result->last.at(1).cast<std::string>());
            return s;
        };
        auto theirs = [&] {
            return seconds_of([&] { tool_cpu.push_back(run_curl(dir.file("body.bin"), url)); });
        };

        ours(true);  // warm up both paths and the server
        theirs();
        plain_cpu.clear();
        progress_cpu.clear();
        tool_cpu.clear();
        std::vector<double> plain, progress, tool;
        for (int i = 0; i < rounds; ++i) {
            plain.push_back(ours(false));
            progress.push_back(ours(true));
            tool.push_back(theirs());
        }

        // Every upload must have arrived whole.
        for (const auto& r : server.wait_for_requests(2 + 3 * rounds))
            if (!r.complete || r.body_size < size)
                throw std::runtime_error("an upload arrived incomplete");

        const double mb = static_cast<double>(size) / (1 << 20);
        auto line = [&](const char* name, const std::vector<double>& s,
                        const std::vector<double>& cpu) {
            const double best = *std::min_element(s.begin(), s.end());
            std::printf("%-34s median %6.3f s %7.1f MB/s | best %6.3f s %7.1f MB/s | cpu %6.3f s\n",
                        name, median(s), mb / median(s), best, mb / best, median(cpu));
        };
        std::printf("upload of %lu MB to 127.0.0.1, %d rounds\n", megabytes, rounds);
        line("request_factory::post", plain, plain_cpu);
        line("request_factory::post + progress", progress, progress_cpu);
        line("curl -F data=@file", tool, tool_cpu);
        auto best = [](const std::vector<double>& s) {
            return *std::min_element(s.begin(), s.end());
        };
        std::printf(
            "throughput post/curl: median %.2f, best %.2f; with progress: median %.2f, "
            "best %.2f\n",
            median(tool) / median(plain), best(tool) / best(plain), median(tool) / median(progress),
            best(tool) / best(progress));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "http_upload_bench: %s\n", e.what());
        return 1;
    }
}
