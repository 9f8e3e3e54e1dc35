#pragma once

#include "core/encoding/encoding.h"
#include "core/encoding/speex_encoder.h"

namespace tirov {

// An Ogg Speex file: narrowband at quality 8, one 160-frame Speex frame per packet, after the
// header and comment packets. Mono or stereo.
class spx_encoding : public encoding {
public:
    // Throws PF::script_error for more than 2 channels or a sample rate Speex cannot state.
    spx_encoding(double sample_rate, portaudio::SampleDataFormat sample_format,
                 unsigned long channels, bool interleaved);
    void encode(binary& out, const std::vector<short>& samples) override;

private:
    speex_encoder m_speex;
};

}  // namespace tirov
