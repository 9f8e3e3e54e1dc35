#pragma once

#include <cstddef>
#include <string>

namespace PF {

// A file descriptor of the log's: its own (the log file, its folder), closed when it goes, or the
// process's standard output, which it only borrows; records are written to it whole. Writer
// thread only.
class LogDescriptor {
public:
    LogDescriptor() = default;
    static LogDescriptor owning(int fd) { return LogDescriptor(fd, true); }
    static LogDescriptor borrowing(int fd) { return LogDescriptor(fd, false); }
    ~LogDescriptor() { reset(); }
    LogDescriptor(LogDescriptor&& other) noexcept;
    LogDescriptor& operator=(LogDescriptor&& other) noexcept;
    LogDescriptor(const LogDescriptor&) = delete;
    LogDescriptor& operator=(const LogDescriptor&) = delete;

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Lets go of the descriptor now (closes it when owned).
    void reset();

    // Writes all `size` bytes: 0, or the errno of the write that failed. A write cut short goes
    // on with the rest; a descriptor that would block (one made non-blocking by its owner) is
    // waited for until it takes more.
    int writeAll(const char* data, std::size_t size) const;

    // The system's text for an errno value, for the log's notices.
    static std::string errorText(int error);

private:
    LogDescriptor(int fd, bool owned) : m_fd(fd), m_owned(owned) {}

    int m_fd = -1;
    bool m_owned = false;
};

}  // namespace PF
