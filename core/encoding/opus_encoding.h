#pragma once

#include "core/encoding/encoding.h"

namespace tirov {

// An Ogg Opus file made by libopusenc with its default settings; 1 to 8 channels.
class opus_encoding : public encoding {
public:
    // Throws PF::script_error for a channel count or sample rate Opus files cannot hold.
    opus_encoding(double sample_rate, portaudio::SampleDataFormat sample_format,
                  unsigned long channels, bool interleaved);
    // Throws PF::script_error when libopusenc fails.
    void encode(binary& out, const std::vector<short>& samples) override;
};

}  // namespace tirov
