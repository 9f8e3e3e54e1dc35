// Base64: decoding any text agrees with a plain decoder written from the definition (the
// decoder takes whole vector steps), and any bytes come back from their encoding, which is
// what a plain encoder makes.
#include <climits>
#include <cstdint>
#include <string>

#include "core/binary/base64.h"
#include "fuzz_support.h"

namespace {

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Up to the first "=" or character outside the alphabet; six bits a character.
std::string plain_decode(const std::string& text) {
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char ch : text) {
        const int v = value_of(static_cast<unsigned char>(ch));
        if (v < 0) break;
        bits = (bits << 6 | static_cast<unsigned>(v)) & 0xFFFFFF;
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string plain_encode(const std::string& bytes) {
    std::string out;
    for (std::size_t k = 0; k < bytes.size(); k += 3) {
        const std::size_t n = bytes.size() - k < 3 ? bytes.size() - k : 3;
        uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j)
            group = group << 8 | (j < n ? static_cast<unsigned char>(bytes[k + j]) : 0u);
        for (std::size_t j = 0; j < 4; ++j)
            out += j <= n ? alphabet[(group >> (18 - 6 * j)) & 63] : '=';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    FUZZ_CHECK(tirov::base64_decode(input) == plain_decode(input));

    const std::string text = tirov::base64_encode(input.data(), static_cast<unsigned long>(size));
    FUZZ_CHECK(text == plain_encode(input));
    FUZZ_CHECK(size > INT_MAX ||
               tirov::base64_encode(input.data(), static_cast<int>(size)) == text);
    FUZZ_CHECK(tirov::base64_decode(text) == input);
    return 0;
}
