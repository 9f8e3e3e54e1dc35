#pragma once

#include <memory>

#include "core/encoding/encoding.h"
#include "core/encoding/lame_encoder.h"

namespace tirov {

// An MP3 file made by LAME with its default settings; mono or stereo, the channels given to
// LAME as they lie in the samples.
class mp3_encoding : public encoding {
public:
    // Throws PF::script_error "failed to encode mp3" when LAME refuses the parameters.
    mp3_encoding(double sample_rate, portaudio::SampleDataFormat sample_format,
                 unsigned long channels, bool interleaved);
    // Throws PF::script_error "failed to encode mp3" when LAME refuses a chunk; out keeps
    // what was appended before.
    void encode(binary& out, const std::vector<short>& samples) override;

private:
    void make_encoder();

    std::unique_ptr<lame_encoder> m_lame;
    const unsigned long m_chunk;  // frames fed to LAME at a time
    bool m_used;                  // LAME cannot start a new stream once flushed
};

}  // namespace tirov
