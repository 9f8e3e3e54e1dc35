#include "core/binary/base64.h"

#include <cstdint>
#include <cstring>

namespace tirov {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool little_endian = true;
#else
constexpr bool little_endian = false;
#endif

inline uint64_t load_big_endian64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return little_endian ? __builtin_bswap64(v) : v;
}

// The tables are built at compile time, so they serve callers during static initialisation.
//
// Encoding: the two characters of every 12-bit value, as they lie in memory, so a 3-byte group
// costs two lookups.
struct pair_table {
    uint16_t pairs[4096] = {};
    constexpr pair_table() {
        for (unsigned v = 0; v < 4096; ++v) {
            const unsigned first = static_cast<unsigned char>(alphabet[v >> 6]);
            const unsigned second = static_cast<unsigned char>(alphabet[v & 63]);
            pairs[v] = static_cast<uint16_t>(little_endian ? first | second << 8
                                                           : first << 8 | second);
        }
    }
};

// Decoding: for each position in a 4-character group, what a character adds to the group's
// 3 bytes as they lie in memory. A character outside the alphabet, "=" among them, sets a bit
// above those bytes instead, so one test per group finds where decoding stops.
constexpr uint32_t invalid = 0xFF000000u;

struct quad_tables {
    uint32_t at[4][256] = {};
    constexpr quad_tables() {
        for (auto& t : at)
            for (auto& v : t) v = invalid;
        for (uint32_t i = 0; i < 64; ++i) {
            const unsigned char c = static_cast<unsigned char>(alphabet[i]);
            // The 24-bit group is i0 << 18 | i1 << 12 | i2 << 6 | i3; its bytes b0 b1 b2.
            const uint32_t group[4] = {i << 18, i << 12, i << 6, i};
            for (int pos = 0; pos < 4; ++pos) {
                const uint32_t b0 = group[pos] >> 16 & 0xFF, b1 = group[pos] >> 8 & 0xFF,
                               b2 = group[pos] & 0xFF;
                at[pos][c] = little_endian ? b0 | b1 << 8 | b2 << 16 : b0 << 24 | b1 << 16 | b2 << 8;
            }
        }
    }
};

constexpr pair_table encode_table;
constexpr quad_tables decode_tables;

inline uint64_t encode_six(const uint16_t* pairs, const unsigned char* in) {
    const uint64_t v = load_big_endian64(in);
    const uint64_t chars = uint64_t(pairs[v >> 52 & 0xFFF]) | uint64_t(pairs[v >> 40 & 0xFFF]) << 16 |
                           uint64_t(pairs[v >> 28 & 0xFFF]) << 32 |
                           uint64_t(pairs[v >> 16 & 0xFFF]) << 48;
    return little_endian ? chars : __builtin_bswap64(chars);
}

}  // namespace

std::string base64_encode(const char* bytes, int length) {
    return length <= 0 ? std::string() : base64_encode(bytes, static_cast<unsigned long>(length));
}

std::string base64_encode(const char* bytes, unsigned long length) {
    std::string text;
    if (length == 0) return text;
    text.resize((length + 2) / 3 * 4);
    const uint16_t* pairs = encode_table.pairs;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* const end = in + length;
    char* out = &text[0];

    // 24 bytes to 32 characters a round, by 8-byte loads that read 2 bytes ahead; the four
    // quarters are independent, so they overlap in the processor.
    for (; end - in >= 32; in += 24, out += 32) {
        const uint64_t a = encode_six(pairs, in), b = encode_six(pairs, in + 6),
                       c = encode_six(pairs, in + 12), d = encode_six(pairs, in + 18);
        std::memcpy(out, &a, 8);
        std::memcpy(out + 8, &b, 8);
        std::memcpy(out + 16, &c, 8);
        std::memcpy(out + 24, &d, 8);
    }
    for (; end - in >= 3; in += 3, out += 4) {
        const uint32_t v = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
        std::memcpy(out, &pairs[v >> 12], 2);
        std::memcpy(out + 2, &pairs[v & 0xFFF], 2);
    }
    if (in < end) {
        const uint32_t v = uint32_t(in[0]) << 16 | (end - in == 2 ? uint32_t(in[1]) << 8 : 0);
        std::memcpy(out, &pairs[v >> 12], 2);
        std::memcpy(out + 2, &pairs[v & 0xFFF], 2);
        out[3] = '=';
        if (end - in == 1) out[2] = '=';
    }
    return text;
}

std::string base64_decode(const std::string& text) {
    const auto& t = decode_tables.at;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t length = text.size();

    // Each group is stored as 4 bytes and the output moves on by 3, and a last short group
    // adds up to 2 bytes: room for 2 more bytes than the whole groups give.
    std::string bytes;
    bytes.resize(length / 4 * 3 + 2);
    char* const begin = &bytes[0];
    char* out = begin;

    std::size_t i = 0;
    for (; i + 8 <= length; i += 8, out += 6) {
        const uint32_t first = t[0][in[i]] | t[1][in[i + 1]] | t[2][in[i + 2]] | t[3][in[i + 3]];
        const uint32_t second =
            t[0][in[i + 4]] | t[1][in[i + 5]] | t[2][in[i + 6]] | t[3][in[i + 7]];
        if ((first | second) & invalid) break;
        std::memcpy(out, &first, 4);
        std::memcpy(out + 3, &second, 4);
    }
    for (; i + 4 <= length; i += 4, out += 3) {
        const uint32_t group = t[0][in[i]] | t[1][in[i + 1]] | t[2][in[i + 2]] | t[3][in[i + 3]];
        if (group & invalid) break;
        std::memcpy(out, &group, 4);
    }

    // The last, short or stopped group: the valid characters before the stop.
    uint32_t group = 0;
    unsigned count = 0;
    for (; i < length && count < 4; ++i, ++count) {
        const uint32_t v = t[count][in[i]];
        if (v & invalid) break;
        group |= v;
    }
    if (count >= 2) {
        char last[4];
        std::memcpy(last, &group, 4);
        std::memcpy(out, last, count - 1);
        out += count - 1;
    }
    bytes.resize(static_cast<std::size_t>(out - begin));
    return bytes;
}

}  // namespace tirov
