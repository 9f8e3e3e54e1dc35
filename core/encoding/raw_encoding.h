#pragma once

#include "core/encoding/encoding.h"

namespace tirov {

// The samples' bytes as they are: 16-bit little-endian, channels as they lie in the array.
class raw_encoding : public encoding {
public:
    raw_encoding(double sample_rate, portaudio::SampleDataFormat sample_format,
                 unsigned long channels, bool interleaved);
    void encode(binary& out, const std::vector<short>& samples) override;
};

}  // namespace tirov
