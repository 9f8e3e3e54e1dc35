#pragma once

#include <atomic>
#include <boost/chrono/duration.hpp>
#include <string>
#include <thread>

namespace tirov_test {

// A capture device that is slow to open, for real PortAudio on the ALSA test devices: give
// pipe_path() as the capture file and open_signal_path() as the open signal
// (tirov::platform::alsa_file_devices). Each open of the device waits on the pipe until this
// object opens its writing end, `delay` after that open began; the device then captures the
// samples of `samples_file`, then silence. The first `listing_opens` opens are PortAudio's
// listing: it opens each device once when it starts, to list it, and the test devices hold two
// that capture from the pipe (tirov_capture and the default device). Each of them waits
// `listing_delay` (none by default) or until release_listing(), and reads nothing. An open
// that reaches the pipe while the writer of another is still open goes through with it: the
// device may answer two opens at once.
//
// A thread of its own serves the pipe from construction to destruction. Make the object before
// PortAudio starts. Its destruction lets the opens still waiting through, reading nothing (for
// a second or two at most), so that no thread stays blocked on the pipe.
class slow_capture {
public:
    // Makes the pipe and the signal file in `folder`. Throws std::runtime_error when it cannot.
    slow_capture(const std::string& folder, const std::string& samples_file,
                 boost::chrono::milliseconds delay,
                 boost::chrono::milliseconds listing_delay = boost::chrono::milliseconds(0),
                 int listing_opens = 2);
    ~slow_capture();
    slow_capture(const slow_capture&) = delete;
    slow_capture& operator=(const slow_capture&) = delete;

    const std::string& pipe_path() const { return m_pipe_path; }
    const std::string& open_signal_path() const { return m_signal_path; }
    // Opens of the device begun so far, listing included, and those let through.
    int opens_begun() const { return m_begun; }
    int opens_served() const { return m_served; }
    // Opens that have ended (closed) and that this object has taken note of: it holds no writer
    // of the pipe open that they may have needed.
    int opens_ended() const { return m_ended; }
    // The listing opens waiting now and those to come go through at once: the device answers.
    void release_listing() { m_listing_released = true; }

private:
    void serve();

    const std::string m_pipe_path;
    const std::string m_signal_path;
    const std::string m_samples;
    const boost::chrono::milliseconds m_delay;
    const boost::chrono::milliseconds m_listing_delay;
    const int m_listing_opens;
    int m_watch_fd;
    std::atomic<int> m_begun{0};
    std::atomic<int> m_served{0};
    std::atomic<int> m_ended{0};
    std::atomic<bool> m_listing_released{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace tirov_test
