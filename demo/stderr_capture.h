#pragma once

#include <string>

namespace tirov_demo {

// Sends what is written to standard error (file descriptor 2) into a file while it lives. The
// audio libraries print their device probing there as PortAudio starts (ALSA's unknown cards,
// JACK's missing server): harmless, but not for the demo's terminal. When the file cannot be
// opened nothing is redirected.
class stderr_capture {
public:
    explicit stderr_capture(const std::string& path);
    ~stderr_capture();
    stderr_capture(const stderr_capture&) = delete;
    stderr_capture& operator=(const stderr_capture&) = delete;

private:
    int m_saved;  // the previous standard error; -1 when nothing was redirected
};

}  // namespace tirov_demo
