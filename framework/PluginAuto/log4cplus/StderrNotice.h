#pragma once

#include <string>

namespace PF {

// A notice about the log itself (its file does not open, its thread is left running) on
// standard error, for when the log cannot tell it. A pipe, a terminal or a socket takes it at
// once or loses it, so that no thread waits for a terminal on hold or a pipe nobody reads; a
// file is written with a plain write, which a file on a hung mount holds up for good, so nothing
// on the browser's thread writes one. Never raises SIGPIPE.
class StderrNotice {
public:
    // Writes "tirov log: <text>\n" in one write. The log's writer thread, or a notice's own.
    static void write(const std::string& text) noexcept;
    // Writes the notice as write() does, on a thread of its own that nobody waits for; lost when
    // no thread starts. That thread runs the module's code and may never end: call this only
    // where the module stays loaded for good (a stop that leaves the log's writer running). The
    // thread that stops the log (the browser's).
    static void writeApart(const std::string& text) noexcept;
};

}  // namespace PF
