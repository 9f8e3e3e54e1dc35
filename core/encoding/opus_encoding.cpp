#include "core/encoding/opus_encoding.h"

#include <stdexcept>

#include "ScriptingCore/script_error.h"
#include "core/encoding/opus_file_encoder.h"

namespace tirov {

namespace {
const char* const name = "opus";
const unsigned long highest_rate = 768000;    // libopusenc resamples from up to this
// Below this libopusenc's resampler pads the end of a stream of a few seconds past its own
// buffer, and the library aborts the process while draining it.
const unsigned long lowest_rate = 100;
// A write takes an int frame count; a stop request is asked between two writes.
const unsigned long chunk_frames = 1 << 16;
}  // namespace

opus_encoding::opus_encoding(double sample_rate, portaudio::SampleDataFormat sample_format,
                             unsigned long channels, bool interleaved)
    : encoding(sample_rate, sample_format, channels, interleaved) {
    require_channels(name, 1, 8);
    integer_sample_rate(name, highest_rate, lowest_rate);
}

void opus_encoding::encode(binary& out, const std::vector<short>& samples) {
    const int rate = static_cast<int>(integer_sample_rate(name, highest_rate, lowest_rate));
    const int channels = static_cast<int>(this->channels());
    // Mapping family 0 holds mono and stereo; family 1 the Vorbis channel orders up to 8.
    const int family = channels <= 2 ? 0 : 1;
    try {
        opus_file_encoder encoder(out, rate, channels, family);
        for_each_chunk(samples, chunk_frames, [&](const short* frames, unsigned long n) {
            encoder.write(frames, static_cast<int>(n));
        });
        encoder.drain();
    } catch (const std::runtime_error& e) {
        throw PF::script_error(e.what());
    }
}

}  // namespace tirov
