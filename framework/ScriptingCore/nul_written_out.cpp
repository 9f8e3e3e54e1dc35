/*
 * Copies text byte by byte, growing each NUL to two characters.
 */
#include "ScriptingCore/nul_written_out.h"

namespace PF {

std::string nul_written_out(const std::string& text) {
    std::string out;
    // Exact without NULs; each NUL needs one byte more, so the string may reallocate.
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out;
}

}  // namespace PF
