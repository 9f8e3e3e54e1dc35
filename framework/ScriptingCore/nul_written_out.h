#pragma once

#include <string>

namespace PF {

// The text with each NUL written as the two characters \0, for messages that quote what a page
// or a path gave: script errors reach the browser as C strings and file names end at a NUL, so
// a NUL kept as it is would cut the message short or hide what followed it. Any thread.
std::string nul_written_out(const std::string& text);

}  // namespace PF
