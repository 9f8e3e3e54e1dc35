#include "PluginAuto/log4cplus/StderrNotice.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "PluginAuto/log4cplus/LogThreadSignals.h"

namespace PF {

namespace {

// Holds SIGPIPE off the calling thread while it lives: a write to a pipe without a reader then
// fails with EPIPE, and the signal it raised is taken back before the thread's mask returns, so
// that the browser's own handling of SIGPIPE never sees it.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        m_was_pending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_saved);
    }
    ~PipeSignalHeld() {
        if (!m_was_pending) {
            const timespec now = {0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &now) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_saved;
    bool m_was_pending = false;
};

// One write of the whole text, or nothing.
void write_once(int fd, const std::string& line) {
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;  // lost when it does not go
}

}  // namespace

void StderrNotice::write(const std::string& text) noexcept {
    try {
        const std::string line = "tirov log: " + text + "\n";
        const int saved_errno = errno;
        const PipeSignalHeld held;
        struct stat what;
        if (fstat(STDERR_FILENO, &what) != 0) {
            errno = saved_errno;
            return;
        }
        if (S_ISSOCK(what.st_mode)) {
            const ssize_t sent = send(STDERR_FILENO, line.data(), line.size(),
                                      MSG_DONTWAIT | MSG_NOSIGNAL);
            (void)sent;
        } else if (S_ISFIFO(what.st_mode) || S_ISCHR(what.st_mode)) {
            // A pipe or a terminal may block: a description of its own, opened non-blocking, lets
            // the write fail at once instead (the browser's own descriptor keeps its flags).
            const int fd = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd >= 0) {
                write_once(fd, line);
                close(fd);
            }
        } else {
            write_once(STDERR_FILENO, line);  // a file: written at once
        }
        errno = saved_errno;
    } catch (...) {
        // Out of memory for the line: the notice is lost, as it may be anyway.
    }
}

void StderrNotice::writeApart(const std::string& text) noexcept {
    try {
        const LogThreadSignals signals;
        std::thread([text] { write(text); }).detach();
    } catch (...) {
        // No thread, or no memory for the text: the notice is lost, as it may be anyway.
    }
}

}  // namespace PF
