#include "core/binary/base64.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/binary/huge_pages.h"

// On x86 the codec takes 12 bytes or 16 characters at a time in SSSE3 vectors when the
// processor has them (asked once, at start-up); the table-driven loops do the rest, and all of
// it elsewhere.
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define TIROV_BASE64_SSSE3 1
#else
#define TIROV_BASE64_SSSE3 0
#endif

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
            pairs[v] =
                static_cast<uint16_t>(little_endian ? first | second << 8 : first << 8 | second);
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
                at[pos][c] =
                    little_endian ? b0 | b1 << 8 | b2 << 16 : b0 << 24 | b1 << 16 | b2 << 8;
            }
        }
    }
};

constexpr pair_table encode_table;
constexpr quad_tables decode_tables;

inline uint64_t encode_six(const uint16_t* pairs, const unsigned char* in) {
    const uint64_t v = load_big_endian64(in);
    const uint64_t chars =
        uint64_t(pairs[v >> 52 & 0xFFF]) | uint64_t(pairs[v >> 40 & 0xFFF]) << 16 |
        uint64_t(pairs[v >> 28 & 0xFFF]) << 32 | uint64_t(pairs[v >> 16 & 0xFFF]) << 48;
    return little_endian ? chars : __builtin_bswap64(chars);
}

#if TIROV_BASE64_SSSE3
// 12 bytes to 16 characters in one vector (16 bytes are read, the last 4 unused): each 3-byte
// group is spread over 4 lanes holding its 6-bit values, which a small table of offsets per
// alphabet range turns into characters.
__attribute__((target("ssse3"))) void encode_twelve(const unsigned char* in, char* out) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // Each 32-bit lane gets bytes b1 b0 b2 b1 of its group.
    v = _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    // Move the four 6-bit fields of each lane into bytes of their own: two by a high multiply
    // (a right shift), two by a low multiply (a left shift).
    const __m128i high =
        _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
    const __m128i low =
        _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
    const __m128i values = _mm_or_si128(high, low);
    // Range of each value: 0-25 gives 13, 26-51 gives 0, 52-61 give 1-10, 62 11, 63 12; each
    // picks the offset from the value to its character.
    __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
    range = _mm_or_si128(
        range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
    const __m128i offsets =
        _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                      '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    const __m128i chars = _mm_add_epi8(values, _mm_shuffle_epi8(offsets, range));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chars);
}

// Encodes whole 12-byte pieces while 16 bytes can be read; returns the bytes done.
__attribute__((target("ssse3"))) std::size_t encode_vectors(const unsigned char* in,
                                                            std::size_t length, char* out) {
    std::size_t done = 0;
    for (; length - done >= 16; done += 12, out += 16) encode_twelve(in + done, out);
    return done;
}

// 16 characters to 12 bytes in one vector (16 bytes are written, the last 4 undefined). False,
// with nothing written, when a character is outside the alphabet: the caller's byte-wise loop
// then finds where decoding stops.
__attribute__((target("ssse3"))) bool decode_sixteen(const unsigned char* in, unsigned char* out) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), nibble);
    const __m128i low = _mm_and_si128(text, nibble);
    // A character is in the alphabet exactly when the classes of its two nibbles share no bit.
    const __m128i low_classes = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                              0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i high_classes = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                               0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m128i clash =
        _mm_and_si128(_mm_shuffle_epi8(low_classes, low), _mm_shuffle_epi8(high_classes, high));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(clash, _mm_setzero_si128())) != 0xFFFF) return false;
    // The offset from character to value follows the high nibble, "/" sharing "+"'s.
    const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i slash = _mm_cmpeq_epi8(text, _mm_set1_epi8('/'));
    const __m128i values = _mm_add_epi8(text, _mm_shuffle_epi8(offsets, _mm_add_epi8(slash, high)));
    // Join the four 6-bit values of each group into 24 bits, then lay the groups' bytes out in
    // order.
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    const __m128i bytes = _mm_shuffle_epi8(
        groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    return true;
}

// Decodes whole 16-character pieces up to the first one holding a character outside the
// alphabet, while 24 characters are left (so the output has room for the 16-byte stores);
// returns the characters done.
__attribute__((target("ssse3"))) std::size_t decode_vectors(const unsigned char* in,
                                                            std::size_t length, char* out) {
    std::size_t done = 0;
    unsigned char* to = reinterpret_cast<unsigned char*>(out);
    for (; length - done >= 24 && decode_sixteen(in + done, to); done += 16) to += 12;
    return done;
}

const bool have_ssse3 = [] {
    __builtin_cpu_init();  // may run before the library's own start-up code
    return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

// Encodes the whole 3-byte groups of `length` bytes (a multiple of 3); returns the characters
// written.
std::size_t encode_groups(const unsigned char* in, std::size_t length, char* out) {
    const uint16_t* pairs = encode_table.pairs;
    const unsigned char* const end = in + length;
    char* const start = out;
#if TIROV_BASE64_SSSE3
    if (have_ssse3) {
        const std::size_t done = encode_vectors(in, length, out);
        in += done;
        out += done / 3 * 4;
    }
#endif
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
    return static_cast<std::size_t>(out - start);
}

}  // namespace

std::string base64_encode(const char* bytes, int length) {
    return length <= 0 ? std::string() : base64_encode(bytes, static_cast<unsigned long>(length));
}

std::string base64_encode(const char* bytes, unsigned long length) {
    std::string text;
    if (length == 0) return text;
    const std::size_t size = (length + 2) / 3 * 4;
    // The text is appended piece by piece to its reserved room, never zero-filled first: a
    // large text costs one pass over fresh memory, whose page faults are the limit.
    text.reserve(size);
    prefer_huge_pages(&text[0], size);
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* const end = in + length;
    char piece[16384];  // stays in the cache between the encoder and the text
    const std::size_t piece_bytes = sizeof piece / 4 * 3;
    while (end - in >= 3) {
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(end - in) / 3 * 3, piece_bytes);
        text.append(piece, encode_groups(in, n, piece));
        in += n;
    }
    if (in < end) {
        // The last 1 or 2 bytes, padded with "=".
        const uint16_t* pairs = encode_table.pairs;
        char last[4];
        const uint32_t v = uint32_t(in[0]) << 16 | (end - in == 2 ? uint32_t(in[1]) << 8 : 0);
        std::memcpy(last, &pairs[v >> 12], 2);
        std::memcpy(last + 2, &pairs[v & 0xFFF], 2);
        last[3] = '=';
        if (end - in == 1) last[2] = '=';
        text.append(last, 4);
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
#if TIROV_BASE64_SSSE3
    if (have_ssse3) {
        i = decode_vectors(in, length, out);
        out += i / 4 * 3;
    }
#endif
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
