// Text to numbers: a script value holding any text converts to each integer type exactly when
// a plain parser finds a number there that fits (a negative one never becoming unsigned), to
// the same value; to double and float as the C library reads the same characters; and the
// configuration store's whole-text conversion agrees with a plain parser of its own.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "ScriptingCore/variant.h"
#include "core/settings/settings.h"
#include "fuzz_support.h"

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "[space][+-]digits...", the rest ignored, as a long long or unsigned long long.
struct plain_integer {
    bool ok = false;
    bool negative = false;
    unsigned long long magnitude = 0;  // with negative: the value is -magnitude
    std::size_t end = 0;               // just past the digits
};

plain_integer parse_integer(const std::string& text) {
    plain_integer r;
    std::size_t k = 0;
    while (k < text.size() && is_space(text[k])) ++k;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) r.negative = text[k++] == '-';
    const std::size_t digits = k;
    bool overflow = false;
    for (; k < text.size() && is_digit(text[k]); ++k) {
        const unsigned d = static_cast<unsigned>(text[k] - '0');
        if (r.magnitude > (ULLONG_MAX - d) / 10) overflow = true;
        r.magnitude = r.magnitude * 10 + d;
    }
    r.ok = k > digits && !overflow;
    r.end = k;
    return r;
}

template <class T>
bool plain_to(const std::string& text, T& out) {
    const plain_integer r = parse_integer(text);
    if (!r.ok) return false;
    if (std::is_signed<T>::value) {
        // Read as a long long first, then fitted to T.
        const unsigned long long limit = r.negative ? 1ULL << 63 : (1ULL << 63) - 1;
        if (r.magnitude > limit) return false;
        const long long v = r.negative ? static_cast<long long>(0 - r.magnitude)
                                       : static_cast<long long>(r.magnitude);
        if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
            v > static_cast<long long>(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(v);
        return true;
    }
    if (r.negative) {
        if (r.magnitude > 1ULL << 63 || r.magnitude != 0) return false;
        out = 0;
        return true;
    }
    if (r.magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(r.magnitude);
    return true;
}

template <class T>
void check_integer(const std::string& text) {
    T expected{};
    const bool convertible = plain_to(text, expected);
    try {
        const T got = PF::variant(text).convert_cast<T>();
        FUZZ_CHECK(convertible && got == expected);
    } catch (const PF::bad_variant_cast&) {
        FUZZ_CHECK(!convertible);
    }
}

// The characters a stream takes for a floating number: sign, digits, one point, and an
// exponent after a digit; nullopt-like empty when nothing can be a number.
std::string float_prefix(const std::string& text) {
    std::size_t k = 0;
    while (k < text.size() && is_space(text[k])) ++k;
    const std::size_t start = k;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    bool mantissa = false, point = false;
    for (; k < text.size(); ++k) {
        if (is_digit(text[k])) {
            mantissa = true;
        } else if (text[k] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (mantissa && k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
        ++k;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        while (k < text.size() && is_digit(text[k])) ++k;
    }
    return text.substr(start, k - start);
}

// What the stream reads: the whole prefix must be a number, and an overflow fails.
bool plain_double(const std::string& text, double& out) {
    const std::string prefix = float_prefix(text);
    if (prefix.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(prefix.c_str(), &end);
    if (end != prefix.c_str() + prefix.size() || std::isinf(v)) return false;
    out = v;
    return true;
}

void check_floating(const std::string& text) {
    double expected = 0;
    const bool convertible = plain_double(text, expected);
    try {
        const double got = PF::variant(text).convert_cast<double>();
        FUZZ_CHECK(convertible && got == expected);
    } catch (const PF::bad_variant_cast&) {
        FUZZ_CHECK(!convertible);
    }
    try {
        const float got = PF::variant(text).convert_cast<float>();
        FUZZ_CHECK(convertible && std::fabs(expected) <= FLT_MAX &&
                   got == static_cast<float>(expected));
    } catch (const PF::bad_variant_cast&) {
        FUZZ_CHECK(!convertible || std::fabs(expected) > FLT_MAX);
    }
}

// The configuration store: the whole text must be the number, blanks around it allowed.
void check_whole_text(const std::string& text) {
    const plain_integer r = parse_integer(text);
    std::size_t rest = r.end;
    while (rest < text.size() && is_space(text[rest])) ++rest;
    const bool whole = r.ok && rest == text.size();
    unsigned long expected = 0;
    // A negative text never converts to an unsigned setting, not even "-0".
    const bool convertible = whole && !r.negative && plain_to(text, expected);
    FUZZ_CHECK(tirov::settings::convert<unsigned long>(text, 7) ==
               (convertible ? expected : 7UL));
    FUZZ_CHECK(convertible || tirov::settings::convert<unsigned long>(text, 8) == 8UL);
    int signed_expected = 0;
    const bool signed_convertible = whole && plain_to(text, signed_expected);
    if (signed_convertible)
        FUZZ_CHECK(tirov::settings::convert<int>(text, 7) == signed_expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256) return 0;  // numbers are short; long texts only slow the search
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_integer<short>(text);
    check_integer<unsigned short>(text);
    check_integer<int>(text);
    check_integer<unsigned int>(text);
    check_integer<long>(text);
    check_integer<unsigned long>(text);
    check_integer<long long>(text);
    check_integer<unsigned long long>(text);
    check_floating(text);
    check_whole_text(text);
    return 0;
}
