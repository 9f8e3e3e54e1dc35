#include "core/encoding/encoding_factory.h"

#include <boost/format.hpp>

#include "ScriptingCore/script_error.h"
#include "core/encoding/mp3_encoding.h"
#include "core/encoding/opus_encoding.h"
#include "core/encoding/raw_encoding.h"
#include "core/encoding/spx_encoding.h"
#include "core/encoding/wav_dvi_adpcm_encoding.h"
#include "core/encoding/wav_encoding.h"

namespace tirov {

const encoding_factory encoding_factory::instance;

encoding::ptr encoding_factory::get_encoding(const std::string& name, double sample_rate,
                                             portaudio::SampleDataFormat sample_format,
                                             unsigned long channels, bool interleaved) const {
    if (name == "raw")
        return encoding::ptr(new raw_encoding(sample_rate, sample_format, channels, interleaved));
    if (name == "wav")
        return encoding::ptr(new wav_encoding(sample_rate, sample_format, channels, interleaved));
    if (name == "wav_dvi_adpcm")
        return encoding::ptr(
            new wav_dvi_adpcm_encoding(sample_rate, sample_format, channels, interleaved));
    if (name == "spx")
        return encoding::ptr(new spx_encoding(sample_rate, sample_format, channels, interleaved));
    if (name == "opus")
        return encoding::ptr(new opus_encoding(sample_rate, sample_format, channels, interleaved));
    if (name == "mp3")
        return encoding::ptr(new mp3_encoding(sample_rate, sample_format, channels, interleaved));
    throw PF::script_error((boost::format("wrong encoding type %1%") % name).str());
}

}  // namespace tirov
