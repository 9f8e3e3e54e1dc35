// Base64 of random bytes, in alternating pairs:
// - in memory, 100 MB: tirov::base64_encode into a new text beside a memcpy of the same bytes
//   into fresh memory (call against call); the output's page faults are the limit of both;
// - file to file, 200 MB: base64_convert (the plug-in's codec, streamed) beside coreutils'
//   base64, encoding and decoding (whole process against whole process).
// The outputs are checked: the same text as coreutils' and the same bytes back.
//
//   bench_base64 [memory megabytes=100] [file megabytes=200] [pairs=7]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench_util.h"
#include "core/binary/base64.h"

namespace {

std::string random_bytes(std::size_t size) {
    std::string data(size, '\0');
    uint64_t x = 88172645463325252ULL;
    for (std::size_t k = 0; k < size; ++k) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        data[k] = static_cast<char>(x);
    }
    return data;
}

}  // namespace

int main(int argc, char** argv) {
    bench::check_build();
    const std::size_t memory_size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100) << 20;
    const std::size_t file_size = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200) << 20;
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 7;
    bench::scratch_dir dir;

    // In memory.
    const std::string data = random_bytes(memory_size);
    const std::string in = dir.file("in.bin"), ref64 = dir.file("ref.b64");
    bench::write_bytes(in, data.data(), data.size());
    bench::run_or_die("base64 -w 0 '" + in + "' > '" + ref64 + "'");
    {
        const std::string text =
            tirov::base64_encode(data.data(), static_cast<unsigned long>(memory_size));
        bench::write_bytes(dir.file("ours.b64"), text.data(), text.size());
        bench::run_or_die("cmp -s '" + ref64 + "' '" + dir.file("ours.b64") + "'");
        if (tirov::base64_decode(text) != data) {
            std::printf("FAILED: the text does not decode to the bytes\n");
            return 1;
        }
    }
    std::printf("Base64, %zu MB in memory, median of %d alternating pairs\n", memory_size >> 20,
                pairs);
    const bench::paired_figures memory = bench::alternate(
        pairs,
        [&] {
            const std::string text =
                tirov::base64_encode(data.data(), static_cast<unsigned long>(memory_size));
            if (text.size() != (memory_size + 2) / 3 * 4) std::exit(1);
        },
        [&] {
            std::unique_ptr<char[]> copy(new char[memory_size]);  // fresh, not zero-filled
            std::memcpy(copy.get(), data.data(), memory_size);
            if (copy[memory_size / 2] != data[memory_size / 2]) std::exit(1);
        });
    const double mb = memory_size / 1048576.0;
    bench::report("tirov::base64_encode into a new text", "memcpy into fresh memory", memory, mb,
                  "MB");

    // File to file.
    const std::string file_in = dir.file("file.bin"), theirs = dir.file("theirs.b64"),
                      ours = dir.file("mine.b64"), back = dir.file("back.bin");
    {
        const std::string bytes = random_bytes(file_size);
        bench::write_bytes(file_in, bytes.data(), bytes.size());
    }
    std::printf("Base64, %zu MB file to file, median of %d alternating pairs\n", file_size >> 20,
                pairs);
    const double file_mb = file_size / 1048576.0;
    const bench::paired_figures encode = bench::alternate(
        pairs,
        [&] {
            bench::run_process({TIROV_BASE64_CONVERT, file_in, ours});
        },
        [&] {
            bench::run_process({"base64", "-w", "0", file_in}, theirs);
        });
    bench::report("base64_convert", "coreutils base64 -w 0", encode, file_mb, "MB");
    bench::run_or_die("cmp -s '" + theirs + "' '" + ours + "'");
    const bench::paired_figures decode = bench::alternate(
        pairs,
        [&] {
            bench::run_process({TIROV_BASE64_CONVERT, "-d", ours, back});
        },
        [&] {
            bench::run_process({"base64", "-d", theirs}, back);
        });
    bench::report("base64_convert -d", "coreutils base64 -d", decode, file_mb, "MB");
    bench::run_or_die("cmp -s '" + file_in + "' '" + back + "'");

    std::printf(
        " in memory: %.2fx the throughput of a memcpy into fresh memory (target at least "
        "0.7x); file to file: encode %.2fx, decode %.2fx coreutils\n",
        memory.speedup, encode.speedup, decode.speedup);
    return 0;
}
