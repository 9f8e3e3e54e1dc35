// Base64 of a file with the plug-in's codec, as a command does: like coreutils' base64 it streams
// the file through the codec in pieces (whole 3-byte groups to encode, whole 4-character groups
// to decode), so bench_base64 can run both as whole processes.
//
//   base64_convert [-d] in out
#include <cstdio>
#include <cstring>
#include <string>

#include "core/binary/base64.h"

namespace {

const std::size_t piece_groups = 16 * 1024;

// Reads `in` in pieces of `piece` bytes and writes code(piece) to `out`.
template <class Code>
bool stream(const char* in, const char* out, std::size_t piece, Code code) {
    std::FILE* from = std::fopen(in, "rb");
    std::FILE* to = std::fopen(out, "wb");
    if (!from || !to) return false;
    std::string buffer(piece, '\0');
    std::size_t n;
    bool ok = true;
    while (ok && (n = std::fread(&buffer[0], 1, piece, from)) > 0) {
        buffer.resize(n);
        const std::string result = code(buffer);
        ok = std::fwrite(result.data(), 1, result.size(), to) == result.size();
    }
    std::fclose(from);
    return std::fclose(to) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const bool decode = argc == 4 && std::strcmp(argv[1], "-d") == 0;
    if (argc != 3 && !decode) {
        std::fprintf(stderr, "usage: base64_convert [-d] in out\n");
        return 1;
    }
    const char* in = argv[argc - 2];
    const char* out = argv[argc - 1];
    const bool ok = decode
                        ? stream(in, out, 4 * piece_groups,
                                 [](const std::string& text) { return tirov::base64_decode(text); })
                        : stream(in, out, 3 * piece_groups, [](const std::string& bytes) {
                              return tirov::base64_encode(bytes.data(),
                                                          static_cast<unsigned long>(bytes.size()));
                          });
    if (!ok) std::fprintf(stderr, "base64_convert: cannot read or write\n");
    return ok ? 0 : 1;
}
