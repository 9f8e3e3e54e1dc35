#pragma once

#include <string>

#include "core/common/any_map.h"

namespace tirov {
namespace audio {

class audio_buffer;

// What an audio buffer does with each recorded block.
class audio_input_strategy {
public:
    virtual ~audio_input_strategy() {}
    // Before a recording; runs on the studio's worker with the buffer's mutex held.
    virtual void prepare(audio_buffer* buffer, double sample_rate,
                         const common::any_map& options) = 0;
    virtual void abort(audio_buffer* buffer) = 0;
    // One block on the audio thread: 0 to go on, 1 to complete the stream.
    virtual int on_record(audio_buffer* buffer, const short* samples, unsigned long frames) = 0;
    virtual std::string get_vad_statistics() const = 0;
    // After the stream has stopped: trims the buffer to the speech when asked to.
    virtual void clip_buffer(audio_buffer* buffer) = 0;
};

}  // namespace audio
}  // namespace tirov
