#include "ScriptingCore/utf8_tools.h"

#include <iterator>
#include <utf8.h>

namespace PF {

namespace {

const char replacement[] = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) {
    return byte >= 0x80 && byte <= 0xBF;
}

// The sequence that starts at p (left bytes from there): its length and whether it is
// well-formed; an ill-formed one is as long as its maximal subpart, at least one byte.
struct sequence {
    std::size_t length;
    bool valid;
};

sequence sequence_at(const unsigned char* p, std::size_t left) {
    const unsigned char lead = p[0];
    if (lead < 0x80) return {1, true};
    if (lead == 0xED && left >= 3 && p[1] >= 0xA0 && p[1] <= 0xBF && is_continuation(p[2]))
        return {3, false};  // an encoded surrogate
    std::size_t needed = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 3;
        if (lead == 0xE0) second_low = 0xA0;   // shorter forms are overlong
        if (lead == 0xED) second_high = 0x9F;  // higher ones are surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 4;
        if (lead == 0xF0) second_low = 0x90;   // overlong
        if (lead == 0xF4) second_high = 0x8F;  // past U+10FFFF
    } else {
        return {1, false};  // a continuation byte, C0, C1 or F5..FF
    }
    std::size_t length = 1;
    while (length < needed && length < left) {
        const unsigned char byte = p[length];
        const bool fits =
            length == 1 ? byte >= second_low && byte <= second_high : is_continuation(byte);
        if (!fits) break;
        ++length;
    }
    return {length, length == needed};
}

}  // namespace

std::string wstring_to_utf8(const std::wstring& src) {
    std::string out;
    out.reserve(src.size());
    auto sink = std::back_inserter(out);
    for (wchar_t c : src) sink = utf8::append(static_cast<utf8::uint32_t>(c), sink);
    return out;
}

std::wstring utf8_to_wstring(const std::string& src) {
    std::wstring out;
    out.reserve(src.size());
    auto it = src.begin();
    while (it != src.end()) out.push_back(static_cast<wchar_t>(utf8::next(it, src.end())));
    return out;
}

std::string valid_utf8(const char* text, std::size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    std::size_t kept = 0;  // bytes of text before `kept` are in out, or replaced there
    for (std::size_t i = 0; i < length;) {
        const sequence next = sequence_at(bytes + i, length - i);
        if (!next.valid) {
            out.append(text + kept, i - kept);
            out += replacement;
            kept = i + next.length;
        }
        i += next.length;
    }
    if (kept == 0) return std::string(text, length);
    out.append(text + kept, length - kept);
    return out;
}

}  // namespace PF
