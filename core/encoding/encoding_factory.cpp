/*
 * Looks a format name up in a fixed table and calls the construction function stored beside it.
 * Both public methods go through format_named, so they accept and refuse the same names.
 */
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

namespace {

// Gives the encoders' constructors one plain function type that the table can point to; a new
// encoder needs these same four constructor parameters.
template <class Encoding>
encoding::ptr make(double sample_rate, portaudio::SampleDataFormat sample_format,
                   unsigned long channels, bool interleaved) {
    return encoding::ptr(new Encoding(sample_rate, sample_format, channels, interleaved));
}

struct format {
    const char* name;
    encoding::ptr (*make)(double, portaudio::SampleDataFormat, unsigned long, bool);
};

// Holds only constant addresses, so it is ready before dynamic initialisation and does not depend
// on the order of static objects.
const format formats[] = {
    {"raw", &make<raw_encoding>},
    {"wav", &make<wav_encoding>},
    {"wav_dvi_adpcm", &make<wav_dvi_adpcm_encoding>},
    {"spx", &make<spx_encoding>},
    {"opus", &make<opus_encoding>},
    {"mp3", &make<mp3_encoding>},
};

const format& format_named(const std::string& name) {
    // The comparison is case-sensitive: "WAV" matches nothing and ends in the throw below.
    for (const format& f : formats)
        if (name == f.name) return f;
    throw PF::script_error((boost::format("wrong encoding type %1%") % name).str());
}

}  // namespace

const encoding_factory encoding_factory::instance;

encoding::ptr encoding_factory::get_encoding(const std::string& name, double sample_rate,
                                             portaudio::SampleDataFormat sample_format,
                                             unsigned long channels, bool interleaved) const {
    return format_named(name).make(sample_rate, sample_format, channels, interleaved);
}

void encoding_factory::check_name(const std::string& name) const {
    // The entry found is dropped; only the throw matters.
    format_named(name);
}

}  // namespace tirov
