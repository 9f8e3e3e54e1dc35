#pragma once

#include <cstdint>

#include "core/audio/audio_output_strategy.h"

namespace tirov {
namespace audio {

// Playback: copies the buffer's samples out block by block and reports each block's level.
// The last partial block is padded with silence; the call after the end completes the stream.
class audio_output : public audio_output_strategy {
public:
    audio_output();

    // Both rewind to the first sample.
    void prepare(audio_buffer* buffer, double sample_rate, const common::any_map& options) override;
    void abort(audio_buffer* buffer) override;
    int on_playback(audio_buffer* buffer, short* out, unsigned long frames) override;

private:
    std::uint64_t m_position;
};

}  // namespace audio
}  // namespace tirov
