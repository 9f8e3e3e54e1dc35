#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Small helpers shared by the encoding benchmarks: each measures our code and the reference
// tool on the same input in one run and prints both figures.
namespace bench {

// Ours beside a reference, measured in alternating pairs (reference, ours, reference, ...)
// after one warm-up of each, so that a drift of the machine's speed meets both sides alike:
// the median time of each side and the median of the per-pair ratios reference / ours (above
// 1: ours is faster).
struct paired_figures {
    double ours;       // median seconds
    double reference;  // median seconds
    double speedup;    // median of reference / ours, pair by pair
};
paired_figures alternate(int pairs, const std::function<void()>& ours,
                         const std::function<void()>& reference);

// Runs a program as a whole process (no shell; its standard output goes to `output`, its
// standard error to /dev/null) and waits for it; exits the program when it cannot run or fails.
// Both sides of a whole-process comparison start through here, the same way.
void run_process(const std::vector<std::string>& argv, const std::string& output = "/dev/null");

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
// Prints the two sides of a pairing and their ratio.
void report(const std::string& ours, const std::string& reference, const paired_figures& f,
            double amount, const char* unit);
// Prints a warning when this is not an optimised build.
void check_build();

}  // namespace bench
