#pragma once

namespace tirov {
namespace audio {

// The module's audio system for the life of the guard: the constructor starts it
// (studio::initialize, which throws portaudio::PaException when PortAudio cannot start), the
// destructor stops it (studio::deinitialize: running actions are asked to end and the workers
// are waited for, for a bounded time). For the demo and the tests; the plug-in starts and stops
// it from its factory's global initialisation.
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
