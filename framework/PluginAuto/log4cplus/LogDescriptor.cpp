/*
 * Wraps one descriptor with a flag telling whether to close it, and pushes whole buffers through
 * write(2).
 */
#include "PluginAuto/log4cplus/LogDescriptor.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace PF {

// The source is left at -1, so its destructor closes nothing.
LogDescriptor::LogDescriptor(LogDescriptor&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_owned(other.m_owned) {}

LogDescriptor& LogDescriptor::operator=(LogDescriptor&& other) noexcept {
    // Without this check a self-move would close its own descriptor.
    if (this != &other) {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
        m_owned = other.m_owned;
    }
    return *this;
}

void LogDescriptor::reset() {
    if (m_fd >= 0 && m_owned) ::close(m_fd);
    m_fd = -1;
}

int LogDescriptor::writeAll(const char* data, std::size_t size) const {
    if (m_fd < 0) return EBADF;
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd room = {m_fd, POLLOUT, 0};
            // The wait has no time limit; a signal ends it early and the write is simply tried
            // again.
            if (poll(&room, 1, -1) < 0 && errno != EINTR) return errno;
            continue;
        }
        // A write that returns 0 becomes EIO, so the loop cannot spin and the caller does not take
        // it for success.
        return written < 0 ? errno : EIO;
    }
    return 0;
}

std::string LogDescriptor::errorText(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);  // the GNU form: the text, maybe not buffer
}

}  // namespace PF
