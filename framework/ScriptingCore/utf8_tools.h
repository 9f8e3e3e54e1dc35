#pragma once

#include <cstddef>
#include <string>

namespace PF {

// Strict conversions between UTF-8 and wide text (one wide character per code point). Nothing is
// replaced or skipped: invalid input throws utf8-cpp's exception (invalid_utf8,
// invalid_code_point or not_enough_room) and no partial result is returned.
std::string wstring_to_utf8(const std::wstring& src);
std::wstring utf8_to_wstring(const std::string& src);

// Text from the browser as valid UTF-8: each maximal subpart of an ill-formed sequence (a byte
// that starts nothing, an overlong form, a code point past U+10FFFF, a cut sequence) becomes one
// U+FFFD, as browsers decode. The three bytes of an encoded surrogate (ED A0..BF 80..BF) are one
// U+FFFD: that is how WebKit hands over a lone UTF-16 surrogate of page text, which the
// project's browser turns into one U+FFFD itself. Valid text comes back unchanged. Any thread.
std::string valid_utf8(const char* text, std::size_t length);

}  // namespace PF
