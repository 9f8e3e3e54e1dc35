/*
 * Holds a FIFO through one descriptor that is both its reader and its writer, until release()
 * closes it.
 */
#include "support/stuck_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tirov_test {

stuck_pipe::stuck_pipe(const std::string& path) : m_path(path) {
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
    m_fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
}

stuck_pipe::~stuck_pipe() {
    release();
    unlink(m_path.c_str());
}

void stuck_pipe::drain() {
    if (m_fd < 0) return;
    const int flags = fcntl(m_fd, F_GETFL);
    // As this object is itself a writer, a blocking read of the emptied pipe would never return;
    // non-blocking, it fails with EAGAIN and the loop ends.
    fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    char data[65536];
    while (read(m_fd, data, sizeof data) > 0) {
    }
    fcntl(m_fd, F_SETFL, flags);
}

void stuck_pipe::release() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

}  // namespace tirov_test
