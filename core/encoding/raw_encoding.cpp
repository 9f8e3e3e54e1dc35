/*
 * Appends the recording with no header, so a reader must learn the sample rate and channel count
 * from somewhere else.
 */
#include "core/encoding/raw_encoding.h"

namespace tirov {

raw_encoding::raw_encoding(double sample_rate, portaudio::SampleDataFormat sample_format,
                           unsigned long channels, bool interleaved)
    : encoding(sample_rate, sample_format, channels, interleaved) {}

void raw_encoding::encode(binary& out, const std::vector<short>& samples) {
    out.reserve(out.size() + samples.size() * 2);
    append_samples(out, samples);
}

}  // namespace tirov
