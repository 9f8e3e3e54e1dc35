/*
 * Times two pieces of work side by side, starts outside programs, makes audio input and prints the
 * figures. The timing path runs from alternate, which returns medians in a paired_figures, to the
 * report overload that prints both sides and the speed-up. Failures end in two ways: the process
 * helpers exit the whole program, while the file and folder helpers throw std::runtime_error.
 */
#include "bench_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>

extern char** environ;

namespace bench {

// pairs must be at least 1, because the medians read elements of the collected times. Exceptions
// from either callback pass straight through to the caller.
paired_figures alternate(int pairs, const std::function<void()>& ours,
                         const std::function<void()>& reference) {
    auto seconds = [](const std::function<void()>& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    reference();
    ours();
    std::vector<double> ref_times, our_times, ratios;
    for (int i = 0; i < pairs; ++i) {
        ref_times.push_back(seconds(reference));
        our_times.push_back(seconds(ours));
        ratios.push_back(ref_times.back() / our_times.back());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        // An even count averages the two middle values: 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    // The speed-up is not the quotient of the two medians: reference times 2, 4, 9 against ours 1,
    // 4, 3 give ratios 2, 1, 3 and so 2, while the medians 4 and 3 would give 1.33.
    return paired_figures{median(our_times), median(ref_times), median(ratios)};
}

void run_process(const std::vector<std::string>& argv, const std::string& output) {
    std::vector<char*> args;
    // The pointers borrow the strings in argv, which must stay unchanged until the spawn; the cast
    // only fits the char* signature.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: pid is valid only after a successful start, and status only after waitpid
    // returns that pid. A child ended by a signal counts as failed too.
    if (started != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::cerr << "failed: " << argv[0] << "\n";
        std::exit(1);
    }
}

void run_or_die(const std::string& command_line) {
    if (std::system(command_line.c_str()) != 0) {
        std::cerr << "failed: " << command_line << "\n";
        std::exit(1);
    }
}

scratch_dir::scratch_dir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp needs the six trailing X's and overwrites them in
    // place, so the pattern must be a writable string.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tirov-bench-XXXXXX";
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

scratch_dir::~scratch_dir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_path, ignored);
}

std::vector<short> speech_like(std::size_t count) {
    std::vector<short> fixture;
    std::ifstream in(TIROV_BENCH_SOURCE_DIR "/tests/fixtures/speech16.raw", std::ios::binary);
    if (in) {
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        // Bytes are joined low byte first: 0x34, 0x12 becomes 0x1234. Going through unsigned char
        // prevents sign extension from spoiling the high byte, and an odd last byte is dropped.
        for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
            fixture.push_back(static_cast<short>(static_cast<unsigned char>(bytes[k]) |
                                                 static_cast<unsigned char>(bytes[k + 1]) << 8));
    }
    std::vector<short> samples(count);
    if (!fixture.empty()) {
        for (std::size_t k = 0; k < count; ++k) samples[k] = fixture[k % fixture.size()];
        return samples;
    }
    // The fixed seed repeats the same noise sequence on each run, keeping inputs comparable.
    std::mt19937 gen(1);
    std::normal_distribution<double> noise(0, 300);
    for (std::size_t k = 0; k < count; ++k) {
        const double t = k / 16000.0;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
        const double voice = 6000 * std::sin(2 * M_PI * 180 * t) +
                             3000 * std::sin(2 * M_PI * 720 * t) +
                             1500 * std::sin(2 * M_PI * 2300 * t);
        // The tones sum to at most 10500 in magnitude and the envelope stays within 0 to 1,
        // leaving ample room for the noise within a 16-bit short.
        samples[k] = static_cast<short>(envelope * voice + noise(gen));
    }
    return samples;
}

void write_bytes(const std::string& path, const char* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    // A failed open also leaves the stream in a failed state, so it is reported here.
    if (!out) throw std::runtime_error("cannot write " + path);
}

void write_samples(const std::string& path, const std::vector<short>& samples) {
    write_bytes(path, reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

void report(const std::string& name, double seconds, double amount, const char* unit) {
    std::printf("  %-46s %8.3f s  %10.1f %s/s\n", name.c_str(), seconds, amount / seconds, unit);
}

void report(const std::string& ours, const std::string& reference, const paired_figures& f,
            double amount, const char* unit) {
    report(reference, f.reference, amount, unit);
    report(ours, f.ours, amount, unit);
    std::printf("  %-46s %8.2fx (median of the pairs' ratios)\n", "speed-up over the reference",
                f.speedup);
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
