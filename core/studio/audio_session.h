#pragma once

namespace tirov {
namespace audio {

// The module's audio system for the life of the guard: the constructor starts it
// (studio::initialize, which throws portaudio::PaException when PortAudio cannot start), the
// destructor stops it as the module's shut-down does: running actions are asked to end, the
// workers are waited for (for a bounded time), and only once none runs does
// studio::deinitialize stop PortAudio. For the tests; the plug-in starts and stops it from its
// factory's global initialisation and its shut-down.
class audio_session {
public:
    audio_session();
    ~audio_session();
    audio_session(const audio_session&) = delete;
    audio_session& operator=(const audio_session&) = delete;

    // Stops the audio system now (closing the devices); the destructor then does nothing.
    void end();

private:
    bool m_running;
};

}  // namespace audio
}  // namespace tirov
