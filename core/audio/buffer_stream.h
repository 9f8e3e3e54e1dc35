#pragma once

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <functional>
#include <memory>
#include <stdexcept>

#include "core/audio/audio_buffer.h"

namespace portaudio {
class CFunCallbackStream;
}

namespace tirov {
namespace audio {

// A PortAudio callback stream whose callback is an audio buffer's record_callback or
// playback_callback; the one place that opens PortAudio streams. It shares ownership of the
// buffer, so the audio thread never outlives it. Samples are always 16-bit non-interleaved,
// the only layout the buffer understands. PortAudio must be initialised (portaudio::System).
// Opening and closing wait for the device and for any other stream's open or close in the
// process (PortAudio's list of streams takes one at a time): only a worker may open, start or
// close one, never the browser's thread.
class buffer_stream {
public:
    typedef boost::shared_ptr<buffer_stream> ptr;

    enum direction { record, playback };

    struct format {
        double sample_rate;
        unsigned long frames_per_buffer;
        int channels;
    };

    // Thrown by an open that was no longer wanted when its turn came: it opened nothing.
    class not_wanted : public std::runtime_error {
    public:
        not_wanted() : std::runtime_error("the stream's open was given up before its turn") {}
    };

    // Opens, without starting, a stream on the device with that PortAudio index, at the
    // device's low default latency, out-of-range samples not clipped. Throws
    // portaudio::PaException when PortAudio refuses the device or the format, paInvalidSampleRate
    // etc. without asking PortAudio for a format outside stream_limits. `ended`, when given, is
    // called each time the stream has ended, once is_active() answers false: on the audio
    // thread, or on the thread that stops the stream. It must not wait or throw. `wanted`, when
    // given, is asked every few milliseconds while the open waits for its turn behind the other
    // opens and closes, and once more when the turn comes: an open it answers false for throws
    // not_wanted without touching the device. Opens given up behind a device that does not
    // answer so end at once rather than wait in line for it, each on a thread of its own.
    buffer_stream(const audio_buffer::ptr& buffer, direction which, int device_index,
                  const format& stream_format,
                  const std::function<void()>& ended = std::function<void()>(),
                  const std::function<bool()>& wanted = std::function<bool()>());
    // Stops the stream, waiting for its audio thread to end, then closes it; never throws.
    ~buffer_stream();
    buffer_stream(const buffer_stream&) = delete;
    buffer_stream& operator=(const buffer_stream&) = delete;

    // Throws portaudio::PaException. May wait long for the device, and never return when the
    // device fails its start on the audio thread: PortAudio's start then waits for word from an
    // audio thread that has ended without giving it (start_failed() tells the failure
    // meanwhile). So it runs on a thread that may be given up (device_call).
    void start();
    // False after a start that failed and left the stream neither stoppable nor closable
    // (PortAudio gave up on its audio thread, see start()): the destructor then leaves it open, in
    // PortAudio's list of streams, for the rest of the process, and PortAudio must not stop
    // while it is there (its stop closes every stream in the list). The opening thread.
    bool closable() const;
    // False once the stream has ended (or it never started): its callback completed it, or
    // PortAudio ended it.
    bool is_active() const;
    // True once the stream has ended, since its last start began, without its callback
    // completing it: PortAudio ended it on a device error (a write or read that failed on the
    // audio thread), which it tells no other way. Any thread.
    bool failed() const;
    // True once it has ended so before its callback ever ran: the device failed the start on
    // the audio thread, whose end then comes before the start returns (if it ever does). Any
    // thread.
    bool start_failed() const;
    // From here on the stream's callback leaves the buffer alone and asks PortAudio to end the
    // stream; returns once no callback is in the buffer any more. For a stream given up while a
    // call on it may still return (device_call): a later action owns the buffer. Any thread but
    // the audio thread, without the buffer's mutex.
    void detach();

private:
    typedef portaudio::CFunCallbackStream stream_type;

    // The stream's callback, on the audio thread: the buffer's callback of the direction, noting
    // whether it completed the stream.
    static int on_block(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo* time_info,
                        PaStreamCallbackFlags status_flags, void* self);
    // PortAudio's word that the stream has ended, however it ended.
    static void on_ended(void* self);

    audio_buffer::ptr m_buffer;
    direction m_which;
    std::function<void()> m_ended_handler;
    std::atomic<bool> m_completed{false};  // set on the audio thread
    std::atomic<bool> m_ran{false};        // the callback has run, set on the audio thread
    std::atomic<bool> m_ended{false};      // since the last start
    bool m_unclosable = false;             // set by a failed start, on the starting thread
    // Held by the audio thread across each block, and by detach() to set m_detached.
    boost::mutex m_callback_mutex;
    bool m_detached = false;
    std::unique_ptr<stream_type> m_stream;
};

}  // namespace audio
}  // namespace tirov
