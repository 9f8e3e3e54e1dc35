#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tirov_test {

// A FIFO whose reader takes nothing until the test lets it go: a file opened there takes a
// pipe's worth of bytes (64 KiB), then its writes block, as on a hung disk or a stuck device.
// The reader is open from the start, so that a writer's open does not block; or, with
// reader::when_let_go, it opens only when the FIFO is let go, so that a writer's open blocks
// until then (as a file on a hung mount does).
//
// Once let go, or `hold_at_most` after it was made (so that a test whose code under test waits
// on the FIFO still ends), a thread of its own reads everything written until the last writer
// closes. Going, it closes the reader, and a write still blocked fails with EPIPE. Test thread.
class stuck_fifo {
public:
    enum class reader { at_once, when_let_go };

    explicit stuck_fifo(const std::string& path,
                        std::chrono::seconds hold_at_most = std::chrono::seconds(30),
                        reader opens = reader::at_once);
    ~stuck_fifo();
    stuck_fifo(const stuck_fifo&) = delete;
    stuck_fifo& operator=(const stuck_fifo&) = delete;

    const std::string& path() const { return m_path; }
    // The reader takes what is written from now on.
    void release();
    // Lets the reader go and answers what it read once the last writer has closed, or what it
    // has read by `limit` if none does.
    std::string text(std::chrono::seconds limit = std::chrono::seconds(30));

private:
    void read_until_closed();

    const std::string m_path;
    int m_fd;  // the reader, non-blocking; -1 until it opens
    const std::chrono::steady_clock::time_point m_hold_until;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    bool m_stopping = false;
    bool m_closed = false;  // the writers have all closed
    std::string m_text;
    std::thread m_reader;  // joined by the destructor
};

}  // namespace tirov_test
