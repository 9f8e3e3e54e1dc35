// "raw" and "wav" encoding of 200 MB of samples: in memory beside a memcpy of the same bytes into
// fresh memory (call against call), and "wav" file to file beside sox writing the same WAVE
// file (whole process against whole process); each in alternating pairs. The outputs are
// checked: the same samples behind the header.
//
//   bench_pcm [megabytes=200] [pairs=7]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "core/binary/binary.h"
#include "core/encoding/encoding_factory.h"

int main(int argc, char** argv) {
    bench::check_build();
    const std::size_t bytes = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200) << 20;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::size_t count = bytes / 2;
    bench::scratch_dir dir;
    const std::string in = dir.file("in.raw"), ref = dir.file("ref.wav"),
                      ours = dir.file("ours.wav");
    const std::vector<short> samples = bench::speech_like(count);
    bench::write_samples(in, samples);
    const double gb = bytes / 1e9;

    std::printf("PCM, %zu MB of samples, median of %d alternating pairs\n", bytes >> 20, pairs);
    auto fresh_copy = [&] {
        std::unique_ptr<char[]> copy(new char[bytes]);  // not zero-filled
        std::memcpy(copy.get(), samples.data(), bytes);
        if (copy[bytes / 2] != reinterpret_cast<const char*>(samples.data())[bytes / 2])
            std::exit(1);
    };
    double worst = 1e300;
    for (const char* name : {"raw", "wav"}) {
        const tirov::encoding::ptr e =
            tirov::encoding_factory::instance.get_encoding(name, 16000, portaudio::INT16, 1, false);
        tirov::binary out;
        e->encode(out, samples);
        if (out.size() < bytes ||
            std::memcmp(out.str() + (out.size() - bytes), samples.data(), bytes) != 0) {
            std::printf("  FAILED: %s does not hold the samples\n", name);
            return 1;
        }
        const bench::paired_figures f = bench::alternate(
            pairs,
            [&] {
                tirov::binary encoded;
                e->encode(encoded, samples);
            },
            fresh_copy);
        bench::report(std::string(name) + " encoding into a new binary", "memcpy into fresh memory",
                      f, gb, "GB");
        worst = std::min(worst, gb / f.ours);
    }

    const bench::paired_figures f = bench::alternate(
        pairs,
        [&] {
            bench::run_process({TIROV_ENCODE_RAW, "wav", in, ours});
        },
        [&] {
            bench::run_process({"sox", "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c",
                                "1", in, ref});
        });
    bench::report("encode_raw wav (file to file)", "sox raw to wav (file to file)", f, gb, "GB");
    bench::run_or_die("sox '" + ours + "' -t raw '" + dir.file("back.raw") + "' && cmp -s '" + in +
                      "' '" + dir.file("back.raw") + "'");
    std::printf(" slowest encoder in memory: %.2f GB/s (target at least 1 GB/s)\n", worst);
    return 0;
}
