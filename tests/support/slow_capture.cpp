#include "support/slow_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "support/test_files.h"

namespace tirov_test {

namespace {

typedef std::chrono::steady_clock steady;

// An open that finds no writer wanted for this long after it is due went through with an earlier
// open's writer (both read the same samples): its own turn is dropped.
const std::chrono::milliseconds give_up(1000);
// How often the thread looks at its stop flag when nothing happens.
const int idle_poll_ms = 50;

std::runtime_error system_error(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

slow_capture::slow_capture(const std::string& folder, const std::string& samples_file,
                           boost::chrono::milliseconds delay,
                           boost::chrono::milliseconds listing_delay, int listing_opens)
    : m_pipe_path(folder + "/slow-capture"),
      m_signal_path(folder + "/capture-opens"),
      m_samples(read_file(samples_file)),
      m_delay(delay),
      m_listing_delay(listing_delay),
      m_listing_opens(listing_opens),
      m_watch_fd(-1) {
    unlink(m_pipe_path.c_str());
    if (mkfifo(m_pipe_path.c_str(), 0600) != 0) throw system_error("cannot make " + m_pipe_path);
    write_file(m_signal_path, std::string());
    m_watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch_fd < 0) throw system_error("inotify_init1");
    if (inotify_add_watch(m_watch_fd, m_signal_path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE) < 0) {
        close(m_watch_fd);
        throw system_error("cannot watch " + m_signal_path);
    }
    m_thread = std::thread([this] { serve(); });
}

slow_capture::~slow_capture() {
    m_stop = true;
    m_thread.join();
    close(m_watch_fd);
    unlink(m_pipe_path.c_str());
    unlink(m_signal_path.c_str());
}

void slow_capture::serve() {
    // A reader that goes before it has read all makes a write fail with EPIPE; the signal would
    // end the process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    struct turn {
        steady::time_point due;
        bool listing;  // a listing open reads nothing
    };
    // When an open begun now is due.
    const auto due_from = [this](steady::time_point now, bool listing) {
        if (!listing) return now + std::chrono::milliseconds(m_delay.count());
        if (m_listing_released) return now;
        return now + std::chrono::milliseconds(m_listing_delay.count());
    };
    std::deque<turn> turns;  // opens begun, in order, not yet let through
    int open_now = 0;        // opens begun and not yet closed, as the signal file's events tell
    // PortAudio lists one device at a time, so a listing turn still waiting when no open is left
    // went through with the writer of the open before it, which was still open when it reached
    // the pipe. Left waiting, the turn would answer the next open, the first of a stream, at once
    // and with nothing. (The opens alternate with their closes while it lists, so no two events
    // in a row are alike and none is merged with another.)
    const auto drop_listing_turns = [&] {
        for (auto t = turns.begin(); t != turns.end();) {
            if (!t->listing) {
                ++t;
                continue;
            }
            t = turns.erase(t);
            ++m_served;
        }
    };
    // Takes the signal file's events so far. Read before each writer opens: an open reaches the
    // pipe only after it opened the signal file, so every open the writer may meet is known.
    const auto take_events = [&] {
        alignas(inotify_event) char events[4096];
        ssize_t length;
        while ((length = read(m_watch_fd, events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const inotify_event* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->mask & IN_OPEN) {
                    ++open_now;
                    const bool listing = ++m_begun <= m_listing_opens;
                    turns.push_back(turn{due_from(steady::now(), listing), listing});
                }
                if (event->mask & IN_CLOSE_NOWRITE) {
                    if (open_now > 0 && --open_now == 0) drop_listing_turns();
                    ++m_ended;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    };
    int writer = -1;
    std::string data;           // what the writer has left to write
    steady::time_point ending;  // when the object began to go; the epoch before
    for (;;) {
        take_events();
        const steady::time_point now = steady::now();
        if (m_stop) {
            // Opens still waiting go through at once, reading nothing, so that no thread stays
            // blocked on the pipe after the object has gone (a test that failed midway).
            if (ending == steady::time_point()) ending = now;
            if ((turns.empty() && writer < 0) || now - ending > 2 * give_up) break;
            data.clear();
            for (turn& t : turns) t = turn{std::min(t.due, now), true};
        }
        if (m_listing_released)
            for (turn& t : turns)
                if (t.listing) t.due = std::min(t.due, now);
        if (writer < 0 && !turns.empty() && turns.front().due <= now) {
            // The writing end wakes the open waiting on the pipe; no reader there yet (ENXIO):
            // the open has not reached the pipe, try again shortly. Counted before: the woken
            // open may return, and its caller look at the count, before open() returns here.
            ++m_served;
            writer = open(m_pipe_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                data = turns.front().listing ? std::string() : m_samples;
                turns.pop_front();
            } else {
                --m_served;
                if (now - turns.front().due > give_up) turns.pop_front();
            }
        }
        while (writer >= 0 && !data.empty()) {
            const ssize_t n = write(writer, data.data(), data.size());
            if (n > 0) {
                data.erase(0, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EAGAIN) {
                break;  // the pipe is full: poll until the reader has taken some
            } else {
                data.clear();  // the reader went (EPIPE)
            }
        }
        if (writer >= 0 && data.empty()) {
            close(writer);  // the device reads silence from here on
            writer = -1;
        }

        int timeout = idle_poll_ms;
        if (writer < 0 && !turns.empty()) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(turns.front().due - now);
            timeout = static_cast<int>(
                std::max<long long>(1, std::min<long long>(wait.count(), idle_poll_ms)));
        }
        pollfd fds[2] = {{m_watch_fd, POLLIN, 0}, {writer, POLLOUT, 0}};
        poll(fds, writer >= 0 ? 2 : 1, timeout);
    }
    if (writer >= 0) close(writer);
}

}  // namespace tirov_test
