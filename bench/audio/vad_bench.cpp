// Feeds the speech fixture through the voice-activity detector in blocks of 1024 samples (the
// studio's default), a new detector per pass as for a new recording, and prints the real-time
// factor and the worst block time (wall clock, and the thread's processor time, which leaves out
// preemption by other processes); then the same for the SpeexDSP preprocessor alone, the
// detector's main cost.
//
//   vad_bench [passes] [fixture.raw]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "PluginAuto/log4cplus/Log.h"
#include "core/audio/speex_preprocessor.h"
#include "core/audio/vad.h"

namespace {

typedef std::chrono::steady_clock clock_type;

const double rate = 16000;
const std::size_t block = 1024;

std::vector<short> read_raw(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<short> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return samples;
}

// The thread's own processor time: unlike the wall clock it does not count the time the
// thread waited while another process ran, which says nothing about our code.
double thread_cpu_us() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

struct figures {
    double seconds = 0;       // wall-clock processing time
    double worst_us = 0;      // slowest block, wall clock
    double worst_cpu_us = 0;  // slowest block, processor time
    std::vector<double> block_us;
    // Each pass does the same work block for block, so the fastest pass of a block is its own
    // cost without interference from the rest of the machine.
    std::vector<double> fastest_us;
};

void report(const char* name, figures& f, double audio_seconds, std::size_t blocks) {
    std::sort(f.block_us.begin(), f.block_us.end());
    const double p999 = f.block_us[f.block_us.size() * 999 / 1000];
    const std::vector<double>::const_iterator own_worst_at =
        std::max_element(f.fastest_us.begin(), f.fastest_us.end());
    const double own_worst = *own_worst_at;
    std::printf(
        "%s\n  %.1f x real time, %.2f us per block; worst block %.1f us wall clock "
        "(%.1f us processor, 99.9%% under %.1f us); worst block's own cost %.1f us (block %ld)\n",
        name, audio_seconds / f.seconds, f.seconds / static_cast<double>(blocks) * 1e6, f.worst_us,
        f.worst_cpu_us, p999, own_worst, static_cast<long>(own_worst_at - f.fastest_us.begin()));
}

template <typename BlockFn>
figures time_blocks(const std::vector<short>& samples, int passes, BlockFn on_block,
                    void (*on_pass)()) {
    figures f;
    f.fastest_us.assign(samples.size() / block, 1e30);
    std::vector<short> chunk(block);
    for (int p = 0; p < passes; ++p) {
        on_pass();
        for (std::size_t at = 0; at + block <= samples.size(); at += block) {
            std::copy(samples.begin() + at, samples.begin() + at + block, chunk.begin());
            const double cpu0 = thread_cpu_us();
            const clock_type::time_point t0 = clock_type::now();
            on_block(chunk.data());
            const double us =
                std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();
            f.worst_cpu_us = std::max(f.worst_cpu_us, thread_cpu_us() - cpu0);
            f.seconds += us / 1e6;
            f.worst_us = std::max(f.worst_us, us);
            f.block_us.push_back(us);
            f.fastest_us[at / block] = std::min(f.fastest_us[at / block], us);
        }
    }
    return f;
}

tirov::audio::vad* detector = nullptr;
tirov::audio::speex_preprocessor* preprocessor = nullptr;

void new_detector() {
    delete detector;
    // Limits far beyond the fixture: every block goes through the whole frame path.
    detector = new tirov::audio::vad(rate, 100.0, 100.0, 600.0, true);
}

void new_preprocessor() {
    delete preprocessor;
    preprocessor = new tirov::audio::speex_preprocessor(160, 16000);
    preprocessor->configure_for_detection();
}

}  // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const char* path = argc > 2 ? argv[2] : TIROV_BENCH_FIXTURE;
    const std::vector<short> samples = read_raw(path);
    const std::size_t blocks_per_pass = samples.size() / block;
    if (blocks_per_pass == 0) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    PF::Log::initLogging();  // the shipped configuration: info level, as in the plug-in

    const double audio_seconds = static_cast<double>(blocks_per_pass * block) / rate * passes;
    const std::size_t blocks = blocks_per_pass * passes;
    std::printf("%s: %d passes of %zu blocks of %zu samples (%.1f s of audio)\n", path, passes,
                blocks_per_pass, block, audio_seconds);

    int level = 0;
    figures vad_figures = time_blocks(
        samples, passes, [&](short* b) { detector->process(b, block, &level); }, new_detector);
    report("vad::process", vad_figures, audio_seconds, blocks);

    std::vector<short> pending;
    figures dsp_figures = time_blocks(
        samples, passes,
        [&](short* b) {
            pending.insert(pending.end(), b, b + block);
            std::size_t at = 0;
            for (; at + 160 <= pending.size(); at += 160) preprocessor->run(&pending[at]);
            pending.erase(pending.begin(), pending.begin() + at);
        },
        new_preprocessor);
    report("speex_preprocess_run alone", dsp_figures, audio_seconds, blocks);

    delete detector;
    delete preprocessor;
    return 0;
}
