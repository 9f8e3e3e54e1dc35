#include "bench_util.h"

#include <stdlib.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <iostream>
#include <random>
#include <stdexcept>

#include <boost/filesystem.hpp>

namespace bench {

double best_seconds(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count());
    }
    return best;
}

namespace {
double user_seconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage;
        getrusage(who, &usage);
        total += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
    }
    return total;
}
}  // namespace

timing best_timing(int runs, const std::function<void()>& work) {
    timing best = {1e300, 1e300};
    for (int i = 0; i < runs; ++i) {
        const double user_start = user_seconds();
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        best.wall = std::min(best.wall, spent.count());
        best.user = std::min(best.user, user_seconds() - user_start);
    }
    return best;
}

void run_or_die(const std::string& command_line) {
    if (std::system(command_line.c_str()) != 0) {
        std::cerr << "failed: " << command_line << "\n";
        std::exit(1);
    }
}

scratch_dir::scratch_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tirov-bench-XXXXXX";
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

scratch_dir::~scratch_dir() {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_path, ignored);
}

std::vector<short> speech_like(std::size_t count) {
    std::vector<short> fixture;
    std::ifstream in(TIROV_BENCH_SOURCE_DIR "/tests/fixtures/speech16.raw", std::ios::binary);
    if (in) {
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
            fixture.push_back(static_cast<short>(static_cast<unsigned char>(bytes[k]) |
                                                 static_cast<unsigned char>(bytes[k + 1]) << 8));
    }
    std::vector<short> samples(count);
    if (!fixture.empty()) {
        for (std::size_t k = 0; k < count; ++k) samples[k] = fixture[k % fixture.size()];
        return samples;
    }
    std::mt19937 gen(1);
    std::normal_distribution<double> noise(0, 300);
    for (std::size_t k = 0; k < count; ++k) {
        const double t = k / 16000.0;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
        const double voice = 6000 * std::sin(2 * M_PI * 180 * t) + 3000 * std::sin(2 * M_PI * 720 * t) +
                             1500 * std::sin(2 * M_PI * 2300 * t);
        samples[k] = static_cast<short>(envelope * voice + noise(gen));
    }
    return samples;
}

void write_bytes(const std::string& path, const char* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void write_samples(const std::string& path, const std::vector<short>& samples) {
    write_bytes(path, reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

void report(const std::string& name, double seconds, double amount, const char* unit) {
    std::printf("  %-46s %8.3f s  %10.1f %s/s\n", name.c_str(), seconds, amount / seconds, unit);
}

void report(const std::string& name, const timing& t, double amount, const char* unit) {
    std::printf("  %-46s %8.3f s  %10.1f %s/s   user CPU %6.3f s\n", name.c_str(), t.wall,
                amount / t.wall, unit, t.user);
}

void check_build() {
#ifndef NDEBUG
    std::printf("WARNING: not a Release build; figures are not meaningful\n");
#endif
#if defined(__SANITIZE_ADDRESS__)
    std::printf("WARNING: AddressSanitizer build; figures are not meaningful\n");
#endif
}

}  // namespace bench
