/*
 * Writes recordings as IMA ADPCM WAVE files: the constructor checks the channel count, and encode
 * hands samples, rate and channels to adpcm_wave_writer.
 */
#include "core/encoding/wav_dvi_adpcm_encoding.h"

#include <stdexcept>

#include "ScriptingCore/script_error.h"
#include "core/encoding/adpcm_wave_writer.h"

namespace tirov {

namespace {
const char* const name = "wav_dvi_adpcm";
}

wav_dvi_adpcm_encoding::wav_dvi_adpcm_encoding(double sample_rate,
                                               portaudio::SampleDataFormat sample_format,
                                               unsigned long channels, bool interleaved)
    : wav_encoding(sample_rate, sample_format, channels, interleaved) {
    // Applied after the base class's own check, which allows up to 32767 channels; the writer's
    // limit decides here.
    require_channels(name, 1, adpcm_wave_writer::max_channels);
}

void wav_dvi_adpcm_encoding::encode(binary& out, const std::vector<short>& samples) {
    try {
        adpcm_wave_writer::write(out, samples.data(), samples.size(),
                                 static_cast<uint32_t>(integer_sample_rate(name)),
                                 static_cast<unsigned>(channels()), stop());
    } catch (const std::invalid_argument& e) {
        // Scripts get the writer's refusal as a script_error with the same text; other exceptions
        // pass through unchanged.
        throw PF::script_error(e.what());
    }
}

}  // namespace tirov
