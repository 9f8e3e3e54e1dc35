/*
 * Turns stored configuration text into typed audio and logging settings. Each parameterless getter
 * passes its key and default to one shared template, which looks the text up, converts it and
 * falls back to the default. The sample format takes a second step, since its text must also match
 * a known name. Ranges and relations between settings are not checked here, so callers get
 * whatever value converted.
 */
#include "core/studio/studio_config.h"

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include "core/settings/settings.h"
#include "core/util/log.h"

namespace tirov {
namespace audio {

namespace {

template <typename T>
std::string shown(const T& value) {
    return boost::lexical_cast<std::string>(value);
}

// Overload resolution prefers this non-template for a bool; lexical_cast would put 1 or 0 in the
// warning instead of a word.
std::string shown(bool value) {
    return value ? "true" : "false";
}

// The value at `key`, or the default when there is none or it does not convert; a value not
// taken as written says so in the log, naming the value used.
template <typename T>
T configured(const char* key, const T& default_value) {
    // Fetched as plain text first, so that a missing key, which is silent, can be told from text
    // that fails to convert, which is logged.
    const boost::optional<std::string> text =
        settings::instance().data.get_optional<std::string>(key);
    if (!text) return default_value;
    // The test is whether a conversion succeeded, not what it gave: a converted false for
    // log.logdevice is returned and overrides the default true.
    if (const boost::optional<T> value = settings::converted<T>(*text)) return *value;
    // An empty value is as good as none.
    if (!text->empty())
        TIROV_LOG_WARN(boost::format("%1% %2% is not a value it takes; the default, %3%, is used "
                                     "instead") %
                       key % *text % shown(default_value));
    return default_value;
}

// The sample format a name names, compared whole and case-sensitively; none for any other.
boost::optional<portaudio::SampleDataFormat> named_sample_format(const std::string& name) {
    if (name == "FLOAT32") return portaudio::FLOAT32;
    if (name == "INT32") return portaudio::INT32;
    if (name == "INT24") return portaudio::INT24;
    if (name == "INT16") return portaudio::INT16;
    if (name == "INT8") return portaudio::INT8;
    if (name == "UINT8") return portaudio::UINT8;
    return boost::none;
}

}  // namespace

unsigned long studio_config::buffer_count() {
    return configured<unsigned long>("audio.buffer_count", 1);
}

unsigned long studio_config::max_buffer_count() {
    return configured<unsigned long>("audio.max_buffer_count", 10);
}

double studio_config::sample_rate() {
    return configured<double>("audio.sample_rate", 16000.0);
}

unsigned long studio_config::frames_per_buffer() {
    return configured<unsigned long>("audio.frames_per_buffer", 1024);
}

unsigned long studio_config::channels() {
    return configured<unsigned long>("audio.channels", 1);
}

portaudio::SampleDataFormat studio_config::sample_format() {
    // The empty default makes a missing key look like an empty value, and both end in INT16
    // without a warning.
    const std::string name = configured<std::string>("audio.sample_format", "");
    // Asks the optional-returning lookup because sample_format_of would already have replaced an
    // unknown name with INT16, leaving nothing to warn about.
    const boost::optional<portaudio::SampleDataFormat> named = named_sample_format(name);
    if (!named && !name.empty())
        TIROV_LOG_WARN(boost::format("audio.sample_format %1% names no sample format; INT16 is "
                                     "used instead") %
                       name);
    return named.value_or(portaudio::INT16);
}

bool studio_config::interleaved() {
    return configured<bool>("audio.interleaved", false);
}

unsigned long studio_config::upload_timeout() {
    return configured<unsigned long>("audio.upload_timeout", 60);
}

std::string studio_config::recognition_url() {
    return configured<std::string>("audio.recognition_url",
                                   "http://assess.dunvik.invalid/1/assess.wav");
}

bool studio_config::log_config() {
    return configured<bool>("log.logconfig", true);
}

bool studio_config::log_devices() {
    return configured<bool>("log.logdevice", true);
}

// Unlike sample_format, falls back without logging, for an empty name as for an unknown one:
// "int16" gives INT16 only through the fallback.
portaudio::SampleDataFormat studio_config::sample_format_of(const std::string& name) {
    return named_sample_format(name).value_or(portaudio::INT16);
}

}  // namespace audio
}  // namespace tirov
