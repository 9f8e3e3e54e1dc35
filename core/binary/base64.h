#pragma once

#include <string>

namespace tirov {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks). A negative length counts
// as 0.
std::string base64_encode(const char* bytes, int length);
std::string base64_encode(const char* bytes, unsigned long length);

// Decodes from the start of the text up to the first "=" or the first character outside the
// alphabet, ignoring the rest; a single left-over character gives nothing. Never fails.
std::string base64_decode(const std::string& text);

}  // namespace tirov
