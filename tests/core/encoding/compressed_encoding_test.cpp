// "spx", "opus" and "mp3": each file is judged by its format's own decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "ScriptingCore/script_error.h"
#include "encoding_test_util.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

using namespace encoding_test;
using tirov_test::shell_quote;

struct decoded {
    std::size_t frames = 0;
    int channels = 0;
    int rate = 0;
    std::vector<short> samples;  // interleaved
};

// Decodes with the given command line (%in% and %out% replaced), reading the WAVE result with
// soxi and sox.
decoded decode_with(const tirov_test::temp_dir& dir, const tirov::binary& file,
                    const std::string& extension, const std::string& command) {
    const std::string in = dir.file("in." + extension), out = dir.file("out.wav");
    EXPECT_TRUE(file.save_file(in));
    std::string line = command;
    line.replace(line.find("%in%"), 4, shell_quote(in));
    line.replace(line.find("%out%"), 5, shell_quote(out));
    decoded d;
    std::string text;
    if (!run(line, &text)) return d;
    if (run("soxi -s " + shell_quote(out), &text)) d.frames = std::strtoul(text.c_str(), nullptr, 10);
    if (run("soxi -c " + shell_quote(out), &text)) d.channels = std::atoi(text.c_str());
    if (run("soxi -r " + shell_quote(out), &text)) d.rate = std::atoi(text.c_str());
    const std::string raw = dir.file("out.raw");
    if (run("sox " + shell_quote(out) + " -t raw -e signed -b 16 -L " + shell_quote(raw))) {
        const std::vector<int16_t> s = tirov_test::read_samples(raw);
        d.samples.assign(s.begin(), s.end());
    }
    return d;
}

const char* const speexdec = "speexdec %in% %out%";
const char* const opusdec = "opusdec --quiet --rate 16000 %in% %out%";
const char* const lame_decode = "lame --quiet --decode %in% %out%";

// Correlation of two signals, 1 for the same shape: a lossy codec keeps the waveform roughly.
double correlation(const std::vector<short>& a, const std::vector<short>& b, std::size_t step = 1,
                   std::size_t offset = 0) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t k = offset; k < a.size() && k < b.size(); k += step) {
        ab += double(a[k]) * b[k];
        aa += double(a[k]) * a[k];
        bb += double(b[k]) * b[k];
    }
    return ab / std::sqrt(aa * bb + 1);
}

TEST(spx_encoding, speexdec_decodes_mono_and_stereo) {
    tirov_test::temp_dir dir;
    const tirov::binary file = encode("spx", speech());
    EXPECT_EQ(bytes_of(file).substr(0, 4), "OggS");
    EXPECT_NE(bytes_of(file).find("Speex   "), std::string::npos);

    const decoded mono = decode_with(dir, file, "spx", speexdec);
    EXPECT_EQ(mono.channels, 1);
    EXPECT_EQ(mono.rate, 16000);
    // The granule positions let the decoder drop the encoder's delay and the last frame's
    // padding.
    EXPECT_NEAR(double(mono.frames), double(speech().size()), 160.0);
    const double c = correlation(speech(), mono.samples);
    std::cout << "spx: " << file.size() << " bytes, " << mono.frames << " frames decoded of "
              << speech().size() << ", correlation " << c << "\n";
    EXPECT_GT(c, 0.5);

    const std::vector<short> two = stereo(16000);
    const decoded st = decode_with(dir, encode("spx", two, 2), "spx", speexdec);
    EXPECT_EQ(st.channels, 2);
    EXPECT_NEAR(double(st.frames), 16000.0, 160.0);
}

TEST(spx_encoding, an_empty_recording_is_a_valid_empty_stream) {
    tirov_test::temp_dir dir;
    const decoded d = decode_with(dir, encode("spx", {}), "spx", speexdec);
    EXPECT_EQ(d.frames, 0u);
}

// One encoder, two jobs: the second file does not carry the first one's state.
TEST(spx_encoding, encoding_twice_gives_the_same_audio) {
    tirov_test::temp_dir dir;
    const tirov::encoding::ptr e = make("spx");
    tirov::binary first, second;
    const std::vector<short> part(speech().begin() + 16000, speech().begin() + 32000);
    e->encode(first, part);
    e->encode(second, part);
    EXPECT_EQ(decode_with(dir, first, "spx", speexdec).samples,
              decode_with(dir, second, "spx", speexdec).samples);
}

TEST(opus_encoding, opusdec_decodes_mono_and_stereo) {
    tirov_test::temp_dir dir;
    const tirov::binary file = encode("opus", speech());
    EXPECT_EQ(bytes_of(file).substr(0, 4), "OggS");
    EXPECT_NE(bytes_of(file).find("OpusHead"), std::string::npos);

    const decoded mono = decode_with(dir, file, "opus", opusdec);
    EXPECT_EQ(mono.channels, 1);
    EXPECT_EQ(mono.frames, speech().size());  // the pre-skip and the end trimming are exact
    const double c = correlation(speech(), mono.samples);
    std::cout << "opus: " << file.size() << " bytes, correlation " << c << "\n";
    EXPECT_GT(c, 0.9);

    const std::vector<short> two = stereo(16000);
    const decoded st = decode_with(dir, encode("opus", two, 2), "opus", opusdec);
    EXPECT_EQ(st.channels, 2);
    EXPECT_EQ(st.frames, 16000u);
    EXPECT_GT(correlation(two, st.samples, 2, 1), 0.9);  // the tone channel
}

// The granule position of the last Ogg page, read from the file's bytes.
int64_t last_granule(const std::string& file) {
    const std::size_t page = file.rfind("OggS");
    if (page == std::string::npos || page + 14 > file.size()) return -1;
    uint64_t granule = 0;
    for (int k = 7; k >= 0; --k) granule = (granule << 8) | static_cast<unsigned char>(file[page + 6 + k]);
    return static_cast<int64_t>(granule);
}

// An empty recording is a valid empty stream at every rate: its end lies exactly at the
// pre-skip, so a decoder gives no sample. (At 48 kHz libopusenc used to abort while draining an
// encoder that was given nothing; at the other rates it set the end from memory it had never
// written.)
TEST(opus_encoding, an_empty_recording_is_a_valid_empty_stream_at_every_rate) {
    tirov_test::temp_dir dir;
    const double rates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
    for (const double rate : rates) {
        for (const unsigned long channels : {1UL, 2UL}) {
            const std::string file = bytes_of(encode("opus", {}, channels, rate));
            const std::size_t head = file.find("OpusHead");
            ASSERT_NE(head, std::string::npos) << rate << " Hz, " << channels << " channels";
            const int64_t pre_skip = static_cast<unsigned char>(file[head + 10]) |
                                     static_cast<unsigned char>(file[head + 11]) << 8;
            EXPECT_EQ(last_granule(file), pre_skip) << rate << " Hz, " << channels << " channels";
            const decoded d =
                decode_with(dir, tirov::binary(file.data(), file.size()), "opus", opusdec);
            EXPECT_EQ(d.channels, static_cast<int>(channels)) << rate << " Hz";  // decoded at all
            EXPECT_EQ(d.frames, 0u) << rate << " Hz, " << channels << " channels";
        }
    }
}

// At the lowest rate it takes, a few seconds make a stream a decoder reads (below that rate
// libopusenc aborted while draining such a stream, so those rates are refused).
TEST(opus_encoding, the_lowest_rate_holds_a_few_seconds) {
    tirov_test::temp_dir dir;
    for (const unsigned long channels : {1UL, 2UL}) {
        const std::vector<short> three_seconds(300 * channels, 1000);
        const decoded d =
            decode_with(dir, encode("opus", three_seconds, channels, 100), "opus", opusdec);
        EXPECT_EQ(d.channels, static_cast<int>(channels));
        EXPECT_NEAR(static_cast<double>(d.frames), 3 * 16000.0, 16000.0 / 50) << channels;
    }
}

// At 16 kHz LAME writes no tag frame, so no decoder can know the encoder's delay: the file
// is exactly what the lame command makes of the same samples.
TEST(mp3_encoding, equals_the_lame_command_at_16_khz) {
    tirov_test::temp_dir dir;
    const std::string raw = dir.file("speech.raw"), mp3 = dir.file("lame.mp3");
    tirov_test::write_samples(raw, std::vector<int16_t>(speech().begin(), speech().end()));
    ASSERT_TRUE(run("lame --quiet -r -s 16 --bitwidth 16 --signed --little-endian -m m " +
                    shell_quote(raw) + " " + shell_quote(mp3)));
    const tirov::binary file = encode("mp3", speech());
    EXPECT_EQ(bytes_of(file), tirov_test::read_file(mp3));

    const decoded d = decode_with(dir, file, "mp3", lame_decode);
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.rate, 16000);
    EXPECT_NEAR(double(d.frames), double(speech().size()), 1600.0);  // 0.1 s
}

// At 44.1 kHz the tag frame that LAME reserves at the start is filled in, and decoders
// restore the exact length.
TEST(mp3_encoding, decoders_restore_the_exact_length_from_the_tag) {
    tirov_test::temp_dir dir;
    const tirov::binary file = encode("mp3", speech(), 1, 44100);
    EXPECT_NE(bytes_of(file).substr(0, 400).find("Info"), std::string::npos);
    const decoded mono = decode_with(dir, file, "mp3", lame_decode);
    EXPECT_EQ(mono.channels, 1);
    EXPECT_EQ(mono.rate, 44100);
    EXPECT_EQ(mono.frames, speech().size());
    const double c = correlation(speech(), mono.samples);
    std::cout << "mp3: " << file.size() << " bytes, correlation " << c << "\n";
    EXPECT_GT(c, 0.9);

    // sox reads it too, without the tag (so with the encoder's delay and padding).
    const decoded by_sox = decode_with(dir, file, "mp3", "sox %in% %out%");
    EXPECT_NEAR(double(by_sox.frames), double(speech().size()), 0.1 * 44100);

    // Stereo samples reach LAME as the two channels they are.
    const std::vector<short> two = stereo(16000);
    const decoded st = decode_with(dir, encode("mp3", two, 2, 44100), "mp3", lame_decode);
    EXPECT_EQ(st.channels, 2);
    EXPECT_EQ(st.frames, 16000u);
    EXPECT_GT(correlation(two, st.samples, 2, 1), 0.9);  // the tone channel
}

// 4097 frames: one whole chunk of 4096 and one of 1.
TEST(mp3_encoding, odd_lengths_and_repeated_jobs) {
    tirov_test::temp_dir dir;
    const std::vector<short> part(speech().begin() + 16000, speech().begin() + 16000 + 4097);
    const tirov::encoding::ptr e = make("mp3", 1, 44100);
    tirov::binary first, second;
    e->encode(first, part);
    e->encode(second, part);
    EXPECT_EQ(bytes_of(first), bytes_of(second));  // the second job starts from a fresh encoder
    EXPECT_EQ(decode_with(dir, first, "mp3", lame_decode).frames, 4097u);

    // An empty recording gives what LAME's flush gives.
    EXPECT_LT(encode("mp3", {}).size(), 1000u);
}

}  // namespace
