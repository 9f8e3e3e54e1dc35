/*
 * Keeps a FIFO unread on a thread of its own until a flag or a deadline lets it go, then gathers
 * the bytes into a string. The constructor makes the pipe and starts the thread; release(), text()
 * and the destructor steer it through flags guarded by m_mutex and announced on m_changed.
 */
#include "support/stuck_fifo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tirov_test {

namespace {

int open_reader(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    return fd;
}

int make_fifo(const std::string& path, stuck_fifo::reader opens) {
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo " + path + ": " + std::strerror(errno));
    return opens == stuck_fifo::reader::at_once ? open_reader(path) : -1;
}

}  // namespace

// m_reader is declared last in the class, so the thread starts only once the flags, mutex and text
// it uses exist.
stuck_fifo::stuck_fifo(const std::string& path, std::chrono::seconds hold_at_most, reader opens)
    : m_path(path),
      m_fd(make_fifo(path, opens)),
      m_hold_until(std::chrono::steady_clock::now() + hold_at_most),
      m_reader([this] { read_until_closed(); }) {}

stuck_fifo::~stuck_fifo() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // Joined before the close, so the thread never polls a descriptor that is already closed.
    m_reader.join();
    if (m_fd >= 0) close(m_fd);
}

void stuck_fifo::release() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

std::string stuck_fifo::text(std::chrono::seconds limit) {
    release();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, limit, [this] { return m_closed; });
    return m_text;
}

void stuck_fifo::read_until_closed() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Passing the deadline leaves both flags false and goes on to read, just as a release
        // does.
        m_changed.wait_until(lock, m_hold_until, [this] { return m_released || m_stopping; });
        if (m_stopping) return;
        // The reader does not wait for a writer (O_NONBLOCK); a writer waiting in its open goes
        // on now.
        if (m_fd < 0) m_fd = open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            // Nothing will be read; setting this spares text() waiting out its whole limit.
            m_closed = true;
            m_changed.notify_all();
            return;
        }
    }
    char buffer[65536];
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) return;
        }
        pollfd readable = {m_fd, POLLIN, 0};
        // The 50 ms bound lets the loop see m_stopping soon even when no writer sends anything.
        if (poll(&readable, 1, 50) <= 0) continue;
        const ssize_t got = read(m_fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (got > 0) {
            m_text.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        m_closed = true;  // end of file (or a failed read): no writer is left
        m_changed.notify_all();
        return;
    }
}

}  // namespace tirov_test
