// Every encoder on any samples, sample rate and channel count: it either refuses the stream
// parameters with a script error when it is made, or writes a file that holds together. "raw"
// is the samples' bytes; "wav" a 44-byte header stating the stream and then the samples;
// "wav_dvi_adpcm" the size its blocks need, each mono block starting at its frame's sample;
// "spx" and "opus" well-formed Ogg pages (checksums, sequence, first and last flags) whose last
// granule position counts exactly the frames given; "mp3" MPEG frames. An encoder used twice
// writes the same file twice (the Ogg ones draw a new stream serial number each time).
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ScriptingCore/script_error.h"
#include "core/adpcm/zarq_dvi_adpcm.h"
#include "core/encoding/adpcm_wave_writer.h"
#include "core/encoding/encoding_factory.h"
#include "fuzz_support.h"

namespace {

const char* const names[] = {"raw", "wav", "wav_dvi_adpcm", "spx", "opus", "mp3"};
const double common_rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};

uint32_t le(const std::string& b, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + k]);
    return v;
}

uint32_t ogg_crc(const std::string& page) {
    static uint32_t table[256];
    if (!table[1])
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = r & 0x80000000u ? (r << 1) ^ 0x04c11db7u : r << 1;
            table[i] = r;
        }
    uint32_t crc = 0;
    for (std::size_t k = 0; k < page.size(); ++k) {
        const unsigned char c = (k >= 22 && k < 26) ? 0 : static_cast<unsigned char>(page[k]);
        crc = (crc << 8) ^ table[((crc >> 24) ^ c) & 0xff];
    }
    return crc;
}

struct ogg_walk {
    std::vector<std::string> packets;  // whole packets, in order
    int64_t last_granule = -1;
};

// Pages back to back from the first byte to the last, each checked.
ogg_walk walk_ogg(const std::string& file) {
    ogg_walk w;
    std::size_t at = 0;
    uint32_t serial = 0, sequence = 0;
    std::string partial;
    while (at < file.size()) {
        FUZZ_CHECK(file.size() - at >= 27 && file.compare(at, 4, "OggS") == 0);
        FUZZ_CHECK(file[at + 4] == 0);
        const unsigned flags = static_cast<unsigned char>(file[at + 5]);
        const std::size_t segments = static_cast<unsigned char>(file[at + 26]);
        FUZZ_CHECK(file.size() - at >= 27 + segments);
        std::size_t body = 0;
        for (std::size_t s = 0; s < segments; ++s)
            body += static_cast<unsigned char>(file[at + 27 + s]);
        const std::size_t page_size = 27 + segments + body;
        FUZZ_CHECK(file.size() - at >= page_size);
        const std::string page = file.substr(at, page_size);
        FUZZ_CHECK(ogg_crc(page) == le(page, 22, 4));
        FUZZ_CHECK(((flags & 2) != 0) == (at == 0));                  // first page only
        FUZZ_CHECK(((flags & 4) != 0) == (at + page_size == file.size()));  // last page only
        if (at == 0) serial = le(page, 14, 4);
        FUZZ_CHECK(le(page, 14, 4) == serial && le(page, 18, 4) == sequence++);
        FUZZ_CHECK(((flags & 1) != 0) == !partial.empty());  // continues a packet
        std::size_t offset = 27 + segments;
        for (std::size_t s = 0; s < segments; ++s) {
            const std::size_t lace = static_cast<unsigned char>(page[27 + s]);
            partial += page.substr(offset, lace);
            offset += lace;
            if (lace < 255) {
                w.packets.push_back(partial);
                partial.clear();
            }
        }
        const int64_t granule = static_cast<int64_t>(le(page, 6, 4)) |
                                static_cast<int64_t>(le(page, 10, 4)) << 32;
        if (granule != -1) {
            FUZZ_CHECK(granule >= w.last_granule);
            w.last_granule = granule;
        }
        at += page_size;
    }
    FUZZ_CHECK(partial.empty());
    return w;
}

void check_raw(const std::string& out, const std::vector<short>& samples) {
    FUZZ_CHECK(out.size() == samples.size() * 2);
    FUZZ_CHECK(samples.empty() || std::memcmp(out.data(), samples.data(), out.size()) == 0);
}

void check_wav(const std::string& out, const std::vector<short>& samples, unsigned long rate,
               unsigned long channels) {
    FUZZ_CHECK(out.size() == 44 + samples.size() * 2);
    FUZZ_CHECK(out.compare(0, 4, "RIFF") == 0 && out.compare(8, 8, "WAVEfmt ") == 0);
    FUZZ_CHECK(le(out, 4, 4) == static_cast<uint32_t>(out.size() - 8));
    FUZZ_CHECK(le(out, 20, 2) == 1 && le(out, 22, 2) == (channels & 0xFFFF));
    FUZZ_CHECK(le(out, 24, 4) == static_cast<uint32_t>(rate));
    FUZZ_CHECK(le(out, 32, 2) == ((channels * 2) & 0xFFFF) && le(out, 34, 2) == 16);
    FUZZ_CHECK(le(out, 40, 4) == static_cast<uint32_t>(samples.size() * 2));
    check_raw(out.substr(44), samples);
}

void check_adpcm(const std::string& out, const std::vector<short>& samples, unsigned long rate,
                 unsigned long channels) {
    const uint64_t frames = (samples.size() + channels - 1) / channels;
    const unsigned ch = static_cast<unsigned>(channels);
    FUZZ_CHECK(out.size() == tirov::adpcm_wave_writer::header_size +
                                 tirov::adpcm_wave_writer::data_size(frames, ch));
    FUZZ_CHECK(out.compare(0, 4, "RIFF") == 0 && out.compare(8, 4, "WAVE") == 0);
    FUZZ_CHECK(le(out, 4, 4) == static_cast<uint32_t>(out.size() - 8));
    FUZZ_CHECK(le(out, 20, 2) == 0x11 && le(out, 22, 2) == ch);
    FUZZ_CHECK(le(out, 24, 4) == static_cast<uint32_t>(rate));
    if (ch != 1) return;
    // Each block's header holds its first frame's sample and a step index of at most 88.
    const std::size_t per_block = tirov::adpcm_wave_writer::samples_per_block;
    for (std::size_t b = 0; b * per_block < samples.size(); ++b) {
        const std::size_t at = tirov::adpcm_wave_writer::header_size + b * 512;
        FUZZ_CHECK(static_cast<short>(le(out, at, 2)) == samples[b * per_block]);
        FUZZ_CHECK(static_cast<unsigned char>(out[at + 2]) <= 88 && out[at + 3] == 0);
    }
}

void check_spx(const std::string& out, const std::vector<short>& samples,
               unsigned long channels) {
    const ogg_walk w = walk_ogg(out);
    FUZZ_CHECK(w.packets.size() >= 2 && w.packets[0].compare(0, 8, "Speex   ") == 0);
    FUZZ_CHECK(w.last_granule == static_cast<int64_t>((samples.size() + channels - 1) / channels));
}

void check_opus(const std::string& out, const std::vector<short>& samples, unsigned long rate,
                unsigned long channels) {
    const ogg_walk w = walk_ogg(out);
    FUZZ_CHECK(w.packets.size() >= 3 && w.packets[0].compare(0, 8, "OpusHead") == 0);
    FUZZ_CHECK(static_cast<unsigned char>(w.packets[0][9]) == channels);
    const int64_t pre_skip = le(w.packets[0], 10, 2);
    const int64_t frames = static_cast<int64_t>((samples.size() + channels - 1) / channels);
    const int64_t rate_integer = static_cast<int64_t>(rate);
    FUZZ_CHECK(w.last_granule == (frames * 48000 + rate_integer - 1) / rate_integer + pre_skip);
}

void check_mp3(const std::string& out, unsigned long rate) {
    // The first frame (LAME's tag frame or audio) starts with the frame sync, and its header
    // states the rate: MPEG 2.5, (reserved), 2, 1 by the version bits, then the rate index.
    FUZZ_CHECK(out.empty() || (out.size() >= 4 && static_cast<unsigned char>(out[0]) == 0xFF &&
                               (static_cast<unsigned char>(out[1]) & 0xE0) == 0xE0));
    if (out.empty()) return;
    static const unsigned long rates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const int version = (static_cast<unsigned char>(out[1]) >> 3) & 3;
    const int index = (static_cast<unsigned char>(out[2]) >> 2) & 3;
    FUZZ_CHECK(index < 3 && rates[version][index] == rate);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string name = names[input.ConsumeIntegralInRange<int>(0, 5)];
    double rate;
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            rate = input.PickValueInArray(common_rates);
            break;
        case 1:
            rate = input.ConsumeIntegralInRange<uint32_t>(0, 200000);
            break;
        case 2:
            rate = input.ConsumeFloatingPoint<double>();
            break;
        default:
            rate = input.ConsumeIntegral<uint32_t>() + input.ConsumeProbability<double>();
            break;
    }
    const unsigned long channels = input.ConsumeBool() ? input.ConsumeIntegralInRange<unsigned long>(0, 9)
                                                       : input.ConsumeIntegral<uint8_t>() * 2UL;
    std::vector<short> samples(input.remaining_bytes() / 2);
    const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);

    tirov::encoding::ptr encoder;
    try {
        encoder = tirov::encoding_factory::instance.get_encoding(name, rate, portaudio::INT16,
                                                                 channels, false);
    } catch (const PF::script_error&) {
        return 0;  // parameters this format cannot hold
    }
    // Raw bytes need no stream parameters; every other format refuses what it cannot state.
    if (name == "raw") {
        tirov::binary out;
        encoder->encode(out, samples);
        check_raw(out.size() ? std::string(out.str(), out.size()) : std::string(), samples);
        return 0;
    }
    FUZZ_CHECK(channels >= 1 && rate >= 1 && std::isfinite(rate));
    const unsigned long integer_rate = static_cast<unsigned long>(rate);
    // Opus resamples to 48 kHz: at a very low rate a few samples make a long stream.
    if (name == "opus" && samples.size() / channels * (48000 / integer_rate + 1) > (1u << 20))
        return 0;

    std::string first;
    for (int job = 0; job < 2; ++job) {
        tirov::binary out;
        try {
            encoder->encode(out, samples);
        } catch (const PF::script_error&) {
            return 0;  // the codec library refused a chunk
        }
        const std::string file = out.size() ? std::string(out.str(), out.size()) : std::string();
        if (name == "raw") check_raw(file, samples);
        if (name == "wav") check_wav(file, samples, integer_rate, channels);
        if (name == "wav_dvi_adpcm") check_adpcm(file, samples, integer_rate, channels);
        if (name == "spx") check_spx(file, samples, channels);
        if (name == "opus") check_opus(file, samples, integer_rate, channels);
        if (name == "mp3") check_mp3(file, integer_rate);
        if (name == "spx" || name == "opus") continue;
        if (job == 0) first = file;
        FUZZ_CHECK(file == first);
    }
    return 0;
}
