// "raw" and "wav" encoding of 200 MB of samples, beside a plain memory copy of the same bytes
// and sox writing the same WAVE file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "core/binary/binary.h"
#include "core/encoding/encoding_factory.h"

int main(int argc, char** argv) {
    bench::check_build();
    const std::size_t bytes = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200) << 20;
    const std::size_t count = bytes / 2;
    const int runs = 5;
    bench::scratch_dir dir;
    const std::string in = dir.file("in.raw"), ref = dir.file("ref.wav");
    const std::vector<short> samples = bench::speech_like(count);
    bench::write_samples(in, samples);
    const double gb = bytes / 1e9;

    std::printf("PCM, %zu MB of samples (best of %d)\n", bytes >> 20, runs);
    const double sox_time = bench::best_seconds(runs, [&] {
        bench::run_or_die("sox -t raw -r 16000 -e signed -b 16 -c 1 '" + in + "' '" + ref + "'");
    });
    bench::report("sox raw to wav (file to file)", sox_time, gb, "GB");

    const double copy_time = bench::best_seconds(runs, [&] {
        std::vector<char> copy(bytes);
        std::memcpy(copy.data(), samples.data(), bytes);
        if (copy[bytes / 2] != reinterpret_cast<const char*>(samples.data())[bytes / 2]) std::exit(1);
    });
    bench::report("memcpy into a new buffer (memory speed)", copy_time, gb, "GB");

    double worst = 0;
    for (const char* name : {"raw", "wav"}) {
        const tirov::encoding::ptr e = tirov::encoding_factory::instance.get_encoding(
            name, 16000, portaudio::INT16, 1, false);
        const double t = bench::best_seconds(runs, [&] {
            tirov::binary out;
            e->encode(out, samples);
            if (out.size() < bytes) std::exit(1);
        });
        bench::report(std::string(name) + " encoding into a new binary", t, gb, "GB");
        worst = std::max(worst, t);
    }
    std::printf(" slowest encoder: %.2f GB/s (target at least 1 GB/s)\n", gb / worst);
    return 0;
}
