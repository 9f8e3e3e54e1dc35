#pragma once

#include "core/encoding/encoding.h"

namespace tirov {

// A PCM WAVE file: a 44-byte header, then the samples' bytes. The header states 16 bits per
// sample, which the samples always are, and the channel count of the samples.
class wav_encoding : public encoding {
public:
    // Throws PF::script_error for a channel count or sample rate a WAVE header cannot state.
    wav_encoding(double sample_rate, portaudio::SampleDataFormat sample_format,
                 unsigned long channels, bool interleaved);
    void encode(binary& out, const std::vector<short>& samples) override;
};

}  // namespace tirov
