#pragma once

#include "core/encoding/wav_encoding.h"

namespace tirov {

// An IMA ADPCM WAVE file, written by adpcm_wave_writer.
class wav_dvi_adpcm_encoding : public wav_encoding {
public:
    // Throws PF::script_error for a channel count or sample rate the file cannot state.
    wav_dvi_adpcm_encoding(double sample_rate, portaudio::SampleDataFormat sample_format,
                           unsigned long channels, bool interleaved);
    void encode(binary& out, const std::vector<short>& samples) override;
};

}  // namespace tirov
