#pragma once

#include <string>

namespace tirov_test {

// A FIFO that this object holds open at both ends, never reading or writing it, and removes when
// it goes: opening it either way does not block, a read from it waits for data that never comes
// (a capture stream on it gets no block, its audio thread waits where PortAudio cannot cancel
// it), and a write blocks once it is full (a playback stream on it hangs). Test thread.
class stuck_pipe {
public:
    // Replaces whatever stands at `path`.
    explicit stuck_pipe(const std::string& path);
    ~stuck_pipe();
    stuck_pipe(const stuck_pipe&) = delete;
    stuck_pipe& operator=(const stuck_pipe&) = delete;

    const std::string& path() const { return m_path; }
    // Lets go of both ends: with no writer left, a read ends (and a write raises SIGPIPE).
    void release();
    // Reads what the pipe holds now, without waiting: a write blocked on the full pipe goes on.
    void drain();

private:
    const std::string m_path;
    int m_fd = -1;
};

}  // namespace tirov_test
