#pragma once

#include <string>

namespace PF {

// A notice about the log itself (its file does not open, its thread is left running) on
// standard error, for when the log cannot tell it: written only when standard error takes it at
// once, and lost otherwise, so that no thread, the browser's least of all, ever waits for a
// terminal on hold or a pipe nobody reads. Also never raises SIGPIPE. Any thread.
class StderrNotice {
public:
    // Writes "tirov log: <text>\n" in one write.
    static void write(const std::string& text) noexcept;
};

}  // namespace PF
