// "raw", "wav" and "wav_dvi_adpcm": exact layouts, and sox as the judge.
#include <gtest/gtest.h>

#include <iostream>

#include "core/adpcm/zarq_dvi_adpcm.h"
#include "core/encoding/adpcm_wave_writer.h"
#include "encoding_test_util.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

using namespace encoding_test;
using tirov_test::shell_quote;

std::vector<short> ramp(std::size_t n) {
    std::vector<short> s(n);
    for (std::size_t k = 0; k < n; ++k) s[k] = static_cast<short>(k * 37 - 20000);
    return s;
}

// Decodes a WAVE file with sox to raw 16-bit samples.
std::vector<short> sox_decode(const tirov_test::temp_dir& dir, const tirov::binary& file,
                              std::string* info = nullptr) {
    const std::string wav = dir.file("in.wav"), raw = dir.file("out.raw");
    EXPECT_TRUE(file.save_file(wav));
    if (info) run("soxi " + shell_quote(wav), info);
    if (!run("sox " + shell_quote(wav) + " -t raw -e signed -b 16 -L " + shell_quote(raw)))
        return {};
    const std::vector<int16_t> s = tirov_test::read_samples(raw);
    return std::vector<short>(s.begin(), s.end());
}

TEST(raw_encoding, writes_the_samples_little_endian) {
    EXPECT_EQ(encode("raw", {}).size(), 0u);
    const tirov::binary out = encode("raw", {0x0102, -2, 0x7FFF});
    EXPECT_EQ(bytes_of(out), std::string("\x02\x01\xFE\xFF\xFF\x7F", 6));
}

TEST(wav_encoding, writes_the_header_fields) {
    struct header_case {
        const char* what;
        std::size_t samples;
        unsigned long channels;
        double rate;
        portaudio::SampleDataFormat format;
        uint32_t stated_rate, byte_rate;
        uint16_t block_align;
    };
    const header_case cases[] = {
        {"one second", 16000, 1, 16000, portaudio::INT16, 16000, 32000, 2},
        {"empty", 0, 1, 16000, portaudio::INT16, 16000, 32000, 2},
        {"fraction dropped", 10, 1, 22050.7, portaudio::INT16, 22050, 44100, 2},
        // The samples are 16-bit whatever the stream's format; the header says so.
        {"float stream", 10, 1, 16000, portaudio::FLOAT32, 16000, 32000, 2},
        {"stereo", 10, 2, 44100, portaudio::INT16, 44100, 176400, 4},
    };
    for (const auto& c : cases) {
        tirov::binary out;
        make("wav", c.channels, c.rate, c.format)->encode(out, ramp(c.samples));
        const uint32_t data = static_cast<uint32_t>(c.samples * 2);
        ASSERT_EQ(out.size(), 44 + data) << c.what;
        const std::string b = bytes_of(out);
        EXPECT_EQ(b.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(out, 4), data + 36) << c.what;
        EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(out, 16), 16u);
        EXPECT_EQ(le16(out, 20), 1u);
        EXPECT_EQ(le16(out, 22), c.channels) << c.what;
        EXPECT_EQ(le32(out, 24), c.stated_rate) << c.what;
        EXPECT_EQ(le32(out, 28), c.byte_rate) << c.what;
        EXPECT_EQ(le16(out, 32), c.block_align) << c.what;
        EXPECT_EQ(le16(out, 34), 16u) << c.what;
        EXPECT_EQ(b.substr(36, 4), "data");
        EXPECT_EQ(le32(out, 40), data) << c.what;
        tirov::binary raw;
        make("raw")->encode(raw, ramp(c.samples));
        EXPECT_EQ(b.substr(44), bytes_of(raw)) << c.what;
    }
}

TEST(wav_encoding, sox_reads_back_the_same_samples) {
    tirov_test::temp_dir dir;
    std::string info;
    EXPECT_EQ(sox_decode(dir, encode("wav", speech()), &info), speech());
    EXPECT_NE(info.find("Sample Rate    : 16000"), std::string::npos) << info;

    const std::vector<short> two = stereo(5000);
    EXPECT_EQ(sox_decode(dir, encode("wav", two, 2), &info), two);
    EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
}

// Sizes of the data chunk: 512-byte blocks of 1017 frames. A last mono block of m frames is its
// 4-byte header and m / 2 bytes of codes; with more channels a last block holds its frames in
// whole 4-byte words of 8 codes after the channels' 4-byte headers.
TEST(wav_dvi_adpcm_encoding, writes_the_header_and_block_layout) {
    struct size_case {
        std::size_t frames;
        unsigned long channels;
        uint32_t data;
    };
    const size_case cases[] = {
        {0, 1, 0},       {1, 1, 4},       {2, 1, 5},      {1017, 1, 512},  {1018, 1, 516},
        {1020, 1, 517},  {1026, 1, 520},  {1027, 1, 521}, {2034, 1, 1024}, {16000, 1, 8056},
        {1017, 2, 1024}, {1020, 2, 1040}, {3, 3, 24},
    };
    for (const auto& c : cases) {
        const tirov::binary out = encode("wav_dvi_adpcm", ramp(c.frames * c.channels), c.channels);
        const std::string b = bytes_of(out);
        ASSERT_EQ(out.size(), 60 + c.data) << c.frames << "x" << c.channels;
        EXPECT_EQ(b.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(out, 4), c.data + 52);
        EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(out, 16), 20u);
        EXPECT_EQ(le16(out, 20), 0x11u);
        EXPECT_EQ(le16(out, 22), c.channels);
        EXPECT_EQ(le32(out, 24), 16000u);
        EXPECT_EQ(le32(out, 28), 8055u * c.channels);
        EXPECT_EQ(le16(out, 32), 512u * c.channels);
        EXPECT_EQ(le16(out, 34), 4u);
        EXPECT_EQ(le16(out, 36), 2u);
        EXPECT_EQ(le16(out, 38), 1017u);
        EXPECT_EQ(b.substr(40, 4), "fact");
        EXPECT_EQ(le32(out, 44), 4u);
        EXPECT_EQ(le32(out, 48), c.frames);
        EXPECT_EQ(b.substr(52, 4), "data");
        EXPECT_EQ(le32(out, 56), c.data);
        EXPECT_EQ(tirov::adpcm_wave_writer::data_size(c.frames, c.channels), c.data);
    }
    // A partial last frame is completed with silence.
    EXPECT_EQ(le32(encode("wav_dvi_adpcm", ramp(5), 2), 48), 3u);
    EXPECT_EQ(le32(encode("wav_dvi_adpcm", {1}, 1, 22050.9), 24), 22050u);
}

// Each block header holds the block's first sample and the step index reached at the end of
// the block before; the codes are the codec's.
TEST(wav_dvi_adpcm_encoding, blocks_carry_the_codec_state_on) {
    const std::vector<short>& s = speech();
    const tirov::binary out = encode("wav_dvi_adpcm", s);
    const unsigned char* file = reinterpret_cast<const unsigned char*>(out.str());

    zarq_dvi_adpcm_state* state = zarq_dvi_adpcm_new();
    std::vector<uint8_t> codes(508);
    for (std::size_t block = 0; block < 3; ++block) {
        const unsigned char* b = file + 60 + 512 * block;
        const std::size_t first = 1017 * block;
        zarq_dvi_adpcm_set_previous_sample(state, s[first]);
        EXPECT_EQ(static_cast<short>(b[0] | b[1] << 8), s[first]) << block;
        EXPECT_EQ(b[2], zarq_dvi_adpcm_previous_index(state)) << block;
        EXPECT_EQ(b[3], 0);
        zarq_dvi_adpcm_encode_codes(state, s.data() + first + 1, 1016, codes.data());
        EXPECT_EQ(std::vector<uint8_t>(b + 4, b + 512), codes) << block;
    }
    zarq_dvi_adpcm_free(state);
}

// sox decodes every length. It reads a short last block in whole words of 8 codes after the
// header's sample and ignores the fact chunk, so of a last mono block of m frames it gives
// 8 * (m / 8) + 1: up to 7 frames fewer, or one more (the zero nibble) when m is a multiple of 8.
std::size_t sox_mono_frames(std::size_t n) {
    const std::size_t m = n % 1017;
    return m == 0 ? n : n - m + 8 * (m / 8) + 1;
}

TEST(wav_dvi_adpcm_encoding, sox_decodes_it_close_to_the_source) {
    tirov_test::temp_dir dir;
    for (std::size_t n : {speech().size(), std::size_t(16000), std::size_t(1018), std::size_t(1),
                          std::size_t(1020), std::size_t(1025), std::size_t(2034)}) {
        const std::vector<short> source(speech().begin(), speech().begin() + n);
        const std::vector<short> decoded = sox_decode(dir, encode("wav_dvi_adpcm", source));
        ASSERT_EQ(decoded.size(), sox_mono_frames(n)) << n;
        if (n == speech().size()) {
            const double snr = snr_db(source, decoded);  // over the frames both have
            std::cout << "IMA ADPCM speech fixture, sox decode: SNR " << snr << " dB\n";
            EXPECT_GT(snr, 20.0);
        }
    }

    std::string info;
    const std::vector<short> two = stereo(20000);
    const std::vector<short> decoded = sox_decode(dir, encode("wav_dvi_adpcm", two, 2), &info);
    EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
    ASSERT_GE(decoded.size(), two.size());
    std::vector<short> left, right, left_out, right_out;
    for (std::size_t k = 0; k < two.size(); k += 2) {
        left.push_back(two[k]);
        right.push_back(two[k + 1]);
        left_out.push_back(decoded[k]);
        right_out.push_back(decoded[k + 1]);
    }
    const double snr_left = snr_db(left, left_out), snr_right = snr_db(right, right_out);
    std::cout << "IMA ADPCM stereo, sox decode: SNR " << snr_left << " dB left, " << snr_right
              << " dB right\n";
    EXPECT_GT(snr_left, 20.0);
    EXPECT_GT(snr_right, 20.0);
}

}  // namespace
