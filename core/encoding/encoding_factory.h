#pragma once

#include <string>

#include "core/encoding/encoding.h"

namespace tirov {

// Maps a format name to a new encoder. Stateless; callers use the one object `instance`.
class encoding_factory {
public:
    // "raw", "wav", "wav_dvi_adpcm", "spx", "opus" or "mp3", compared exactly. Any other name
    // throws PF::script_error "wrong encoding type <name>"; an encoder may throw
    // PF::script_error for stream parameters its format cannot hold.
    encoding::ptr get_encoding(const std::string& name, double sample_rate,
                               portaudio::SampleDataFormat sample_format, unsigned long channels,
                               bool interleaved) const;
    // Throws as get_encoding does for a name it does not know; for a format that names no
    // encoder to run (an upload of no records still names one).
    void check_name(const std::string& name) const;

    static const encoding_factory instance;
};

}  // namespace tirov
