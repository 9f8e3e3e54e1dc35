#pragma once

#include <string>

namespace PF {

// Strict conversions between UTF-8 and wide text (one wide character per code point). Nothing is
// replaced or skipped: invalid input throws utf8-cpp's exception (invalid_utf8,
// invalid_code_point or not_enough_room) and no partial result is returned.
std::string wstring_to_utf8(const std::wstring& src);
std::wstring utf8_to_wstring(const std::string& src);

}  // namespace PF
