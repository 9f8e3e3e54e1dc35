// The audio thread's and the launching thread's costs:
// - the voice-activity detector on the speech fixture, block by block as the audio thread feeds
//   it (blocks of 1024 samples, the studio's default; a new detector per pass as for a new
//   recording), alone and with several recordings at once (one detector per thread, all
//   sharing the process-wide trainers): the median and the largest block time;
// - the DC-offset trainer's update alone, the part of a block that runs under the process-wide
//   lock;
// - the SpeexDSP preprocessor alone over the same frames, the detector's main cost, as the
//   reference;
// - worker_registry::launch as the browser's thread calls it: the median and the largest time
//   of one launch while earlier workers end.
//
//   vad_bench [passes=100] [fixture.raw]

#include <algorithm>
#include <atomic>
#include <boost/chrono/duration.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "PluginAuto/log4cplus/Log.h"
#include "core/audio/speex_preprocessor.h"
#include "core/audio/vad.h"
#include "core/studio/worker_registry.h"

namespace {

typedef std::chrono::steady_clock clock_type;

const double rate = 16000;
const std::size_t block = 1024;
const int parallel_recordings = 4;

std::vector<short> read_raw(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<short> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return samples;
}

double microseconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();
}

// The thread's own processor time: unlike the wall clock it leaves out the time the thread
// waited while another process ran, which says nothing about our code.
double thread_cpu_us() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Wall-clock and processor times of each measured call, in microseconds.
struct times {
    std::vector<double> wall;
    std::vector<double> cpu;
    void add(const times& other) {
        wall.insert(wall.end(), other.wall.begin(), other.wall.end());
        cpu.insert(cpu.end(), other.cpu.begin(), other.cpu.end());
    }
};

// Times one call.
template <class Work>
void measure(times& t, Work work) {
    const double cpu0 = thread_cpu_us();
    const clock_type::time_point t0 = clock_type::now();
    work();
    t.wall.push_back(microseconds_since(t0));
    t.cpu.push_back(thread_cpu_us() - cpu0);
}

double median_of(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median and maximum, wall clock and processor time.
void report(const char* name, times t) {
    if (t.wall.empty()) return;
    const double wall_median = median_of(t.wall), cpu_median = median_of(t.cpu);
    std::printf("  %-40s median %8.3f us (cpu %8.3f)   max %9.1f us (cpu %8.1f)   n=%zu\n", name,
                wall_median, cpu_median, t.wall.back(), t.cpu.back(), t.wall.size());
}

// The detector over `passes` passes of the fixture, a new detector per pass; every block's
// time.
times detector_blocks(const std::vector<short>& samples, int passes) {
    times us;
    us.wall.reserve(samples.size() / block * static_cast<std::size_t>(passes));
    us.cpu.reserve(us.wall.capacity());
    std::vector<short> chunk(block);
    int level = 0;
    for (int p = 0; p < passes; ++p) {
        // Limits far beyond the fixture: every block goes through the whole frame path.
        tirov::audio::vad detector(rate, 100.0, 100.0, 600.0, true);
        for (std::size_t at = 0; at + block <= samples.size(); at += block) {
            std::copy(samples.begin() + at, samples.begin() + at + block, chunk.begin());
            measure(us, [&] { detector.process(chunk.data(), block, &level); });
        }
        // The work itself is checked: every pass finds the fixture's speech.
        if (detector.get_begin() <= 0 || detector.get_statistics().empty()) {
            std::fprintf(stderr, "the detector found no speech\n");
            std::exit(1);
        }
    }
    return us;
}

times parallel_detector_blocks(const std::vector<short>& samples, int passes) {
    std::vector<times> each(parallel_recordings);
    std::vector<std::unique_ptr<boost::thread>> threads;
    for (int i = 0; i < parallel_recordings; ++i)
        threads.emplace_back(new boost::thread(
            [&samples, passes, &each, i] { each[i] = detector_blocks(samples, passes); }));
    times all;
    for (int i = 0; i < parallel_recordings; ++i) {
        threads[i]->join();
        all.add(each[i]);
    }
    return all;
}

times trainer_updates(const std::vector<short>& samples, int passes) {
    tirov::audio::vad::average_training<int>& trainer = tirov::audio::vad::dcoffset_training();
    times us;
    for (int p = 0; p < passes; ++p)
        for (std::size_t at = 0; at + block <= samples.size(); at += block) {
            const int mean = samples[at] / 4;
            measure(us, [&] { trainer.update(mean); });
        }
    return us;
}

times preprocessor_blocks(const std::vector<short>& samples, int passes) {
    times us;
    std::vector<short> pending;
    for (int p = 0; p < passes; ++p) {
        tirov::audio::speex_preprocessor preprocessor(160, 16000);
        preprocessor.configure_for_detection();
        pending.clear();
        for (std::size_t at = 0; at + block <= samples.size(); at += block)
            measure(us, [&] {
                pending.insert(pending.end(), samples.begin() + at, samples.begin() + at + block);
                std::size_t used = 0;
                for (; used + 160 <= pending.size(); used += 160) preprocessor.run(&pending[used]);
                pending.erase(pending.begin(), pending.begin() + used);
            });
    }
    return us;
}

// Launches `count` workers one after the other, as page calls would; each worker's work is a
// short sleep, so that earlier workers end while later ones are launched.
times launches(int count) {
    std::atomic<int> done(0);
    times us;
    for (int i = 0; i < count; ++i) {
        measure(us, [&done] {
            tirov::audio::worker_registry::launch([&done] {
                boost::this_thread::sleep_for(boost::chrono::microseconds(200));
                ++done;
            });
        });
        boost::this_thread::sleep_for(boost::chrono::microseconds(500));
    }
    if (!tirov::audio::worker_registry::shut_down(boost::chrono::seconds(30)) || done != count) {
        std::fprintf(stderr, "workers did not end\n");
        std::exit(1);
    }
    tirov::audio::worker_registry::start_up();
    return us;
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
#ifndef NDEBUG
    std::printf("WARNING: not a Release build; figures are not meaningful\n");
#endif
    PF::Log::initLogging();  // the shipped configuration: info level, as in the plug-in

    std::printf("%s: %d passes of %zu blocks of %zu samples (%.1f ms of audio per block)\n", path,
                passes, blocks_per_pass, block, block / rate * 1000);
    detector_blocks(samples, 1);  // warm up
    report("vad::process, one recording", detector_blocks(samples, passes));
    char name[80];
    std::snprintf(name, sizeof name, "vad::process, %d recordings at once", parallel_recordings);
    report(name, parallel_detector_blocks(samples, passes));
    report("DC-offset trainer update alone", trainer_updates(samples, passes));
    report("speex_preprocess_run alone (reference)", preprocessor_blocks(samples, passes));

    launches(20);  // warm up
    report("worker_registry::launch", launches(passes * 5));
    return 0;
}
