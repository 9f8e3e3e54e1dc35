#pragma once

#include <memory>

#include "core/encoding/encoding.h"
#include "core/encoding/lame_encoder.h"

namespace tirov {

// An MP3 file made by LAME with its default settings; mono or stereo, the channels given to
// LAME as they lie in the samples.
class mp3_encoding : public encoding {
public:
    // Throws PF::script_error "unsupported sample rate R for mp3" for a rate no MPEG audio
    // stream states (8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz once
    // the fraction is dropped), and "failed to encode mp3" when LAME refuses otherwise.
    mp3_encoding(double sample_rate, portaudio::SampleDataFormat sample_format,
                 unsigned long channels, bool interleaved);
    // Throws PF::script_error "failed to encode mp3" when LAME refuses a chunk; out keeps
    // what was appended before.
    void encode(binary& out, const std::vector<short>& samples) override;

private:
    // The rate without its fraction; refuses what MPEG audio cannot state.
    unsigned long mpeg_rate() const;
    void make_encoder();

    std::unique_ptr<lame_encoder> m_lame;
    const unsigned long m_chunk;  // frames fed to LAME at a time
    bool m_used;                  // LAME cannot start a new stream once flushed
};

}  // namespace tirov
