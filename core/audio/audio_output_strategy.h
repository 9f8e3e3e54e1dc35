#pragma once

#include "core/common/any_map.h"

namespace tirov {
namespace audio {

class audio_buffer;

// What an audio buffer plays for each requested block.
class audio_output_strategy {
public:
    virtual ~audio_output_strategy() {}
    virtual void prepare(audio_buffer* buffer, double sample_rate,
                         const common::any_map& options) = 0;
    virtual void abort(audio_buffer* buffer) = 0;
    // Fills one block of `frames` samples on the audio thread: 0 to go on, 1 to complete.
    virtual int on_playback(audio_buffer* buffer, short* out, unsigned long frames) = 0;
};

}  // namespace audio
}  // namespace tirov
