/*
 * Writes recordings as 16-bit PCM WAVE files. The constructor checks channels and rate; encode
 * patches a copy of a fixed header and appends it and the samples to out, keeping what out already
 * holds.
 */
#include "core/encoding/wav_encoding.h"

#include <cstdint>
#include <cstring>

#include "ScriptingCore/script_error.h"
#include "core/binary/little_endian.h"

namespace tirov {

namespace {

const char* const name = "wav";

// A 16000 Hz, mono, 16-bit file with no data; encode overwrites it field by field.
const unsigned char header_template[44] = {
    'R', 'I',  'F',  'F', 36, 0, 0, 0,  'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
    16,  0,    0,    0,   1,  0, 1, 0,  0x80, 0x3E, 0, 0, 0x00, 0x7D, 0, 0,
    2,   0,    16,   0,   'd', 'a', 't', 'a', 0, 0, 0, 0};

}  // namespace

wav_encoding::wav_encoding(double sample_rate, portaudio::SampleDataFormat sample_format,
                           unsigned long channels, bool interleaved)
    : encoding(sample_rate, sample_format, channels, interleaved) {
    // The block align (2 bytes a channel) is a 16-bit field.
    require_channels(name, 1, 32767);
    // Called for its check alone; encode asks for the value again.
    integer_sample_rate(name);
}

void wav_encoding::encode(binary& out, const std::vector<short>& samples) {
    const unsigned long long data_length = samples.size() * 2ULL;
    // The RIFF size field holds the data length plus 36 in 32 bits, so the data may take at most
    // 4294967259 bytes.
    if (data_length > 0xFFFFFFFFULL - 36)
        throw PF::script_error("recording too long for wav");

    const uint32_t bits = 16;
    const uint32_t rate = static_cast<uint32_t>(integer_sample_rate(name));
    const uint32_t channels = static_cast<uint32_t>(this->channels());

    unsigned char header[sizeof header_template];
    std::memcpy(header, header_template, sizeof header);
    // The 36 is the 44-byte header without its first 8 bytes: 32000 bytes of data give 32036.
    put32(header + 4, static_cast<uint32_t>(data_length + 36));
    put16(header + 22, channels);
    put32(header + 24, rate);
    // Bytes per second, multiplied in 64 bits before the division: 1 channel * 16 * 16000 / 8 =
    // 32000.
    put32(header + 28, static_cast<uint32_t>(uint64_t(channels) * bits * rate / 8));
    put16(header + 32, channels * bits / 8);
    put16(header + 34, bits);
    put32(header + 40, static_cast<uint32_t>(data_length));

    out.reserve(out.size() + sizeof header + data_length);
    out.push(reinterpret_cast<const char*>(header), sizeof header);
    append_samples(out, samples);
}

}  // namespace tirov
