#pragma once

#include <boost/shared_ptr.hpp>
#include <functional>
#include <memory>
#include <utility>

#include "core/audio/audio_buffer.h"
#include "core/audio/buffer_stream.h"

namespace tirov {
namespace audio {

// What the studio's recording and playback workers need of the audio system: the device choice
// and streams bound to a buffer. The real one is PortAudio (portaudio_system); tests put in a
// scripted one for the faults real devices cannot produce.
class audio_system {
public:
    typedef boost::shared_ptr<audio_system> ptr;

    // An opened stream; closing it (the destructor) waits for a running callback to return.
    // It raises the wake signal (wake_signal) once it has ended, so that the worker waiting for
    // its end needs no timer. Opening, starting and closing may wait long for the device, or
    // never return: they run on calls of their own (device_call).
    class stream {
    public:
        virtual ~stream() {}
        virtual void start() = 0;  // throws portaudio::PaException
        virtual bool is_active() const = 0;
        // Whether the started stream ended on a device error rather than by its callback.
        virtual bool failed() const = 0;
        // Whether it ended so before its callback ever ran: also while its start has not
        // returned, when the start has failed on the audio thread and may never return. Any
        // thread.
        virtual bool start_failed() const = 0;
        // Its callbacks leave the buffer alone from here on (buffer_stream::detach): the stream is
        // given up, and a later action owns the buffer. Any thread but the audio thread.
        virtual void detach() = 0;
    };

    virtual ~audio_system() {}

    // (input index, output index); -1 where no device is found. Workers ask once the module's
    // start has listed the devices (audio_start::wait).
    virtual std::pair<int, int> choose_device() = 0;
    // The index the device at `index` reports; negative for a device that is not valid.
    virtual int device_index(int index) = 0;
    // Opens, without starting, a stream of the buffer on the device. Throws
    // portaudio::PaException when the device or the format is refused, and
    // buffer_stream::not_wanted, having opened nothing, once `wanted` answers false while the open
    // waits for its turn (an open given up: device_call).
    virtual std::unique_ptr<stream> open(const audio_buffer::ptr& buffer,
                                         buffer_stream::direction which, int device,
                                         const buffer_stream::format& format,
                                         const std::function<bool()>& wanted) = 0;
};

}  // namespace audio
}  // namespace tirov
