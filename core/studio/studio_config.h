#pragma once

#include <portaudiocpp/SampleDataFormat.hxx>
#include <string>

namespace tirov {
namespace audio {

// The studio's configuration keys with their built-in defaults, read from the configuration
// store anew on every call (nothing is cached); a missing key or a value that does not convert
// gives the default, the latter (and a sample format of no known name) with a warning in the log
// naming the value used. Any thread may call.
class studio_config {
public:
    static unsigned long buffer_count();       // "audio.buffer_count", 1
    static unsigned long max_buffer_count();   // "audio.max_buffer_count", 10
    static double sample_rate();               // "audio.sample_rate", 16000
    static unsigned long frames_per_buffer();  // "audio.frames_per_buffer", 1024
    static unsigned long channels();           // "audio.channels", 1
    // "audio.sample_format" through sample_format_of; none gives INT16.
    static portaudio::SampleDataFormat sample_format();
    static bool interleaved();              // "audio.interleaved", false
    static unsigned long upload_timeout();  // "audio.upload_timeout", 60 seconds
    static std::string recognition_url();   // "audio.recognition_url", the service's address
    static bool log_config();               // "log.logconfig", true
    static bool log_devices();              // "log.logdevice", true

    // The sample format of a name, compared whole and case-sensitively: "FLOAT32", "INT32",
    // "INT24", "INT16", "INT8", "UINT8"; any other name gives INT16.
    static portaudio::SampleDataFormat sample_format_of(const std::string& name);
};

}  // namespace audio
}  // namespace tirov
