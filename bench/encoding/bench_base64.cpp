// Base64 of 200 MB, ours beside coreutils' base64 on the same file. Like the tool, our side
// streams the file through the codec in pieces read with read() (whole 3-byte groups to
// encode, whole 4-character groups to decode). Both sides are timed writing to /dev/null and
// writing a file, where both also pay the kernel for the new file's pages. Wall-clock time
// includes reading the file, the same for both; the user-mode CPU time is the codec's and the
// tool's own work. The codec on the whole file in memory is shown too: that figure includes
// the first touch of a fresh output as large as the file (page faults).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_util.h"
#include "core/binary/base64.h"

namespace {

const std::size_t piece_groups = 16 * 1024;

// Reads `in` in pieces of `piece` bytes and writes code(piece) to `out`.
template <class Code>
void stream(const std::string& in, const std::string& out, std::size_t piece, Code code) {
    std::FILE* from = std::fopen(in.c_str(), "rb");
    std::FILE* to = std::fopen(out.c_str(), "wb");
    if (!from || !to) std::exit(1);
    std::string buffer(piece, '\0');
    std::size_t n;
    while ((n = std::fread(&buffer[0], 1, piece, from)) > 0) {
        buffer.resize(n);
        const std::string result = code(buffer);
        if (std::fwrite(result.data(), 1, result.size(), to) != result.size()) std::exit(1);
    }
    std::fclose(from);
    if (std::fclose(to) != 0) std::exit(1);
}

void encode_file(const std::string& in, const std::string& out) {
    stream(in, out, 3 * piece_groups, [](const std::string& bytes) {
        return tirov::base64_encode(bytes.data(), static_cast<unsigned long>(bytes.size()));
    });
}

void decode_file(const std::string& in, const std::string& out) {
    stream(in, out, 4 * piece_groups, [](const std::string& text) {
        return tirov::base64_decode(text);
    });
}

}  // namespace

int main(int argc, char** argv) {
    bench::check_build();
    const std::size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200) << 20;
    const int runs = 7;
    bench::scratch_dir dir;
    const std::string in = dir.file("in.bin"), ref64 = dir.file("ref.b64"),
                      ours64 = dir.file("ours.b64"), back = dir.file("back.bin"),
                      null = "/dev/null";

    std::string data(size, '\0');
    uint64_t x = 88172645463325252ULL;
    for (std::size_t k = 0; k < size; ++k) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        data[k] = static_cast<char>(x);
    }
    bench::write_bytes(in, data.data(), data.size());
    const double mb = size / 1048576.0;

    // The same text from both, and the same bytes back.
    bench::run_or_die("base64 -w 0 '" + in + "' > '" + ref64 + "'");
    encode_file(in, ours64);
    bench::run_or_die("cmp -s '" + ref64 + "' '" + ours64 + "'");
    decode_file(ref64, back);
    bench::run_or_die("cmp -s '" + in + "' '" + back + "'");

    std::printf("Base64, %zu MB of random bytes (best of %d)\n", size >> 20, runs);
    double speedup[2][2] = {}, user_speedup[2] = {};
    for (int to_file = 0; to_file < 2; ++to_file) {
        const std::string enc_out = to_file ? ref64 : null, dec_out = to_file ? back : null;
        const char* where = to_file ? "to a file" : "to /dev/null";
        std::printf(" %s\n", where);
        const bench::timing ref_encode = bench::best_timing(runs, [&] {
            bench::run_or_die("base64 -w 0 '" + in + "' > '" + enc_out + "'");
        });
        bench::report("coreutils base64 -w 0", ref_encode, mb, "MB");
        const bench::timing our_encode =
            bench::best_timing(runs, [&] { encode_file(in, to_file ? ours64 : null); });
        bench::report("tirov::base64_encode, streamed", our_encode, mb, "MB");
        const bench::timing ref_decode = bench::best_timing(runs, [&] {
            bench::run_or_die("base64 -d '" + ours64 + "' > '" + dec_out + "'");
        });
        bench::report("coreutils base64 -d", ref_decode, mb, "MB");
        const bench::timing our_decode =
            bench::best_timing(runs, [&] { decode_file(ours64, dec_out); });
        bench::report("tirov::base64_decode, streamed", our_decode, mb, "MB");
        speedup[to_file][0] = ref_encode.wall / our_encode.wall;
        speedup[to_file][1] = ref_decode.wall / our_decode.wall;
        if (!to_file) {
            user_speedup[0] = ref_encode.user / our_encode.user;
            user_speedup[1] = ref_decode.user / our_decode.user;
        }
    }

    std::printf(" whole file in memory\n");
    std::string text;
    const double memory_encode = bench::best_seconds(runs, [&] {
        text = tirov::base64_encode(data.data(), static_cast<unsigned long>(size));
    });
    bench::report("tirov::base64_encode", memory_encode, mb, "MB");
    const double memory_decode = bench::best_seconds(runs, [&] {
        if (tirov::base64_decode(text).size() != size) std::exit(1);
    });
    bench::report("tirov::base64_decode", memory_decode, mb, "MB");

    std::printf(" speed-up over coreutils (target 2x), wall clock: to /dev/null encode %.2fx, "
                "decode %.2fx; to a file encode %.2fx, decode %.2fx\n",
                speedup[0][0], speedup[0][1], speedup[1][0], speedup[1][1]);
    std::printf(" speed-up over coreutils, user CPU (to /dev/null): encode %.2fx, decode %.2fx\n",
                user_speedup[0], user_speedup[1]);
    return 0;
}
