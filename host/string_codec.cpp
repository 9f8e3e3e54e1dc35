/*
 * Converts strings between UTF-8 and a form that writes characters beyond the BMP as two 3-byte
 * surrogates. Each direction first scans for a lead byte that could need work and, finding none,
 * returns a plain copy. Otherwise it walks the bytes once, rewriting the sequences it recognises
 * and copying the rest one by one. The functions share no state.
 */
#include "host/string_codec.h"

#include <cstdint>

namespace tirov_host {

namespace {

void put_three_bytes(std::string& out, uint32_t unit) {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
}

// Continuation bytes are 80..BF. Both directions test for them before combining bits, so a
// truncated sequence is not read as a character.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// A 3-byte sequence encoding a surrogate (ED A0..BF xx); its code unit through `unit`.
bool surrogate_at(const unsigned char* p, std::size_t left, uint32_t* unit) {
    if (left < 3 || p[0] != 0xED || (p[1] & 0xE0) != 0xA0 || !is_continuation(p[2])) return false;
    *unit = 0xD000 | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    return true;
}

}  // namespace

bool utf8_is_plain(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xF8) == 0xF0) return false;
    return true;
}

// ED also leads the ordinary characters U+D000..U+D7FF, so false means only that a surrogate is
// possible. The slow path then copies such characters unchanged.
bool js_is_plain(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) == 0xED) return false;
    return true;
}

std::string utf8_to_js(const char* text, std::size_t length) {
    if (utf8_is_plain(text, length)) return std::string(text, length);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    // The worst growth is 4 bytes becoming 6, so half as much again is enough.
    out.reserve(length + length / 2);
    for (std::size_t i = 0; i < length;) {
        if ((p[i] & 0xF8) == 0xF0 && i + 3 < length && is_continuation(p[i + 1]) &&
            is_continuation(p[i + 2]) && is_continuation(p[i + 3])) {
            const uint32_t code = ((p[i] & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) |
                                  ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
            // Overlong forms (below 0x10000) and values past 0x10FFFF have no surrogate pair, so
            // they fall through and are copied byte by byte.
            if (code >= 0x10000 && code <= 0x10FFFF) {
                // For F0 9F 98 80, code is 0x1F600 and v is 0xF600. The units are D83D and DE00,
                // written as ED A0 BD ED B8 80.
                const uint32_t v = code - 0x10000;
                put_three_bytes(out, 0xD800 | (v >> 10));
                put_three_bytes(out, 0xDC00 | (v & 0x3FF));
                i += 4;
                continue;
            }
        }
        out += static_cast<char>(p[i]);
        ++i;
    }
    return out;
}

std::string js_to_utf8(const char* text, std::size_t length) {
    if (js_is_plain(text, length)) return std::string(text, length);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length;) {
        uint32_t high = 0;
        if (surrogate_at(p + i, length - i, &high)) {
            uint32_t low = 0;
            // The first match guarantees at least 3 bytes left, so the subtraction cannot wrap.
            // The order matters: a low unit followed by a high one is not a pair.
            if (high < 0xDC00 && surrogate_at(p + i + 3, length - i - 3, &low) && low >= 0xDC00) {
                const uint32_t code = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
                out += static_cast<char>(0xF0 | (code >> 18));
                out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
                i += 6;
            } else {
                out += "\xEF\xBF\xBD";  // a lone surrogate has no UTF-8 form
                // Only the lone unit is skipped, because the next one may start a valid pair.
                i += 3;
            }
            continue;
        }
        out += static_cast<char>(p[i]);
        ++i;
    }
    return out;
}

}  // namespace tirov_host
