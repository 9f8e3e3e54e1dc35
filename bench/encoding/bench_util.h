#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Small helpers shared by the encoding benchmarks: each measures our code and the reference
// tool on the same input in one run and prints both figures.
namespace bench {

// Best wall-clock time in seconds of `runs` calls.
double best_seconds(int runs, const std::function<void()>& work);

// Wall-clock and user-mode CPU time of one call, the best of `runs` calls each; the CPU time
// counts this process and the commands it ran.
struct timing {
    double wall;
    double user;
};
timing best_timing(int runs, const std::function<void()>& work);

// Runs a shell command (the reference tool); exits the program when it fails.
void run_or_die(const std::string& command_line);

// A fresh folder under $TMPDIR (or /tmp), removed with its files by the destructor.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Speech-like 16 kHz samples: the speech fixture repeated when it is found, else a synthetic
// signal of tones under a varying envelope with noise.
std::vector<short> speech_like(std::size_t count);

void write_samples(const std::string& path, const std::vector<short>& samples);
void write_bytes(const std::string& path, const char* data, std::size_t size);

// Prints one figure line: name, seconds and throughput in `unit` per second.
void report(const std::string& name, double seconds, double amount, const char* unit);
// The same with the user-mode CPU time beside it.
void report(const std::string& name, const timing& t, double amount, const char* unit);
// Prints a warning when this is not an optimised build.
void check_build();

}  // namespace bench
