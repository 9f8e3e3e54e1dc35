#pragma once

#include <string>

namespace tirov_host {

// The engine keeps strings in CESU-8 (a character beyond the BMP as two encoded surrogates);
// the module speaks UTF-8. Both directions copy the text unchanged when it has no such
// character, which is the common case and is found with one scan.

// UTF-8 from the module to the engine's form. Malformed bytes pass unchanged.
std::string utf8_to_js(const char* text, std::size_t length);
inline std::string utf8_to_js(const std::string& text) {
    return utf8_to_js(text.data(), text.size());
}

// The engine's form to UTF-8: each encoded surrogate pair becomes one 4-byte character, a lone
// surrogate becomes U+FFFD.
std::string js_to_utf8(const char* text, std::size_t length);

// True when the text needs no conversion in the given direction.
bool utf8_is_plain(const char* text, std::size_t length);
bool js_is_plain(const char* text, std::size_t length);

}  // namespace tirov_host
