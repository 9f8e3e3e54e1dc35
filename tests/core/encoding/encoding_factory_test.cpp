#include "core/encoding/encoding_factory.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "ScriptingCore/script_error.h"
#include "core/encoding/mp3_encoding.h"
#include "core/encoding/opus_encoding.h"
#include "core/encoding/raw_encoding.h"
#include "core/encoding/spx_encoding.h"
#include "core/encoding/wav_dvi_adpcm_encoding.h"
#include "core/encoding/wav_encoding.h"
#include "encoding_test_util.h"

namespace {

using namespace encoding_test;

TEST(encoding_factory, makes_the_encoder_of_each_name) {
    const std::pair<const char*, const std::type_info*> names[] = {
        {"raw", &typeid(tirov::raw_encoding)},
        {"wav", &typeid(tirov::wav_encoding)},
        {"wav_dvi_adpcm", &typeid(tirov::wav_dvi_adpcm_encoding)},
        {"spx", &typeid(tirov::spx_encoding)},
        {"opus", &typeid(tirov::opus_encoding)},
        {"mp3", &typeid(tirov::mp3_encoding)},
    };
    for (const auto& n : names) {
        const tirov::encoding::ptr e = tirov::encoding_factory::instance.get_encoding(
            n.first, 22050.5, portaudio::FLOAT32, 2, true);
        ASSERT_TRUE(e) << n.first;
        EXPECT_EQ(typeid(*e), *n.second) << n.first;
        EXPECT_EQ(e->sample_rate(), 22050.5);
        EXPECT_EQ(e->sample_format(), portaudio::FLOAT32);
        EXPECT_EQ(e->channels(), 2u);
        EXPECT_TRUE(e->interleaved());
    }
}

TEST(encoding_factory, refuses_other_names_with_the_name_in_the_message) {
    for (const char* name : {"WAV", "Raw", "", "mp4", "wav ", "ogg", "wav_dvi"}) {
        try {
            make(name);
            ADD_FAILURE() << name;
        } catch (const PF::script_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("wrong encoding type ") + name);
        }
    }
}

// What a header cannot state is refused when the encoder is made, before any sample is used.
TEST(encoding_factory, refuses_stream_parameters_a_format_cannot_hold) {
    struct bad_case {
        const char* name;
        unsigned long channels;
        double rate;
        const char* message;
    };
    const bad_case cases[] = {
        {"wav", 0, 16000, "unsupported channel count 0 for wav"},
        {"wav", 40000, 16000, "unsupported channel count 40000 for wav"},
        {"wav", 1, 0.5, "unsupported sample rate 0.5 for wav"},
        {"wav", 1, -16000, "unsupported sample rate -16000 for wav"},
        {"wav", 1, 5e9, "unsupported sample rate 5e+09 for wav"},
        {"wav_dvi_adpcm", 128, 16000, "unsupported channel count 128 for wav_dvi_adpcm"},
        {"spx", 3, 16000, "unsupported channel count 3 for spx"},
        {"opus", 9, 16000, "unsupported channel count 9 for opus"},
        {"opus", 1, 1e6, "unsupported sample rate 1e+06 for opus"},
        // libopusenc aborts the process draining a few seconds at such a rate
        {"opus", 2, 99.5, "unsupported sample rate 99.5 for opus"},
        {"opus", 1, 1, "unsupported sample rate 1 for opus"},
        {"spx", 1, 0.5, "unsupported sample rate 0.5 for spx"},
        {"spx", 2, 3e9, "unsupported sample rate 3e+09 for spx"},  // the header's field is 31 bits
        {"mp3", 3, 16000, "unsupported channel count 3 for mp3"},
        // MPEG audio states nine rates, and LAME writes no other
        {"mp3", 1, 7000, "unsupported sample rate 7000 for mp3"},
        {"mp3", 2, 96000, "unsupported sample rate 96000 for mp3"},
        {"mp3", 1, 44101, "unsupported sample rate 44101 for mp3"},
        {"mp3", 1, 7999.5, "unsupported sample rate 7999.5 for mp3"},
        {"mp3", 1, -16000, "unsupported sample rate -16000 for mp3"},
    };
    for (const auto& c : cases) {
        try {
            make(c.name, c.channels, c.rate);
            ADD_FAILURE() << c.name << " " << c.channels << " " << c.rate;
        } catch (const PF::script_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_NO_THROW(make("raw", 0, 0));  // raw bytes state nothing
    for (const double rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        EXPECT_NO_THROW(make("mp3", 2, rate)) << rate;
}

TEST(encoding, sample_bits_follow_the_sample_format) {
    const std::pair<portaudio::SampleDataFormat, int> cases[] = {
        {portaudio::FLOAT32, 32}, {portaudio::INT32, 32}, {portaudio::INT24, 24},
        {portaudio::INT16, 16},   {portaudio::INT8, 8},   {portaudio::UINT8, 8},
        {portaudio::INVALID_FORMAT, 16},
    };
    for (const auto& c : cases) EXPECT_EQ(make("raw", 1, 16000, c.first)->sample_bits(), c.second);
}

// encode appends: what the buffer held stays in front of the new file.
TEST(encoding, every_encoder_appends_to_the_output) {
    const std::vector<short> samples(speech().begin(), speech().begin() + 4000);
    for (const char* name : {"raw", "wav", "wav_dvi_adpcm", "spx", "opus", "mp3"}) {
        tirov::binary out("prefix", 6);
        make(name)->encode(out, samples);
        const std::string bytes = bytes_of(out);
        EXPECT_EQ(bytes.substr(0, 6), "prefix") << name;
        EXPECT_GT(bytes.size(), 6u + 40u) << name;
        EXPECT_EQ(out.str()[out.size()], '\0');
    }
}

}  // namespace

namespace {

// A long encoding ends at the block after its stop request is set (the studio sets it when the
// page goes or the module shuts down), not at the end of the recording.
TEST(encoding, a_long_encoding_stops_at_its_next_block) {
    const struct {
        const char* name;
        unsigned long channels;
    } cases[] = {{"spx", 1}, {"opus", 1}, {"mp3", 1}, {"mp3", 2}, {"wav_dvi_adpcm", 1},
                 {"wav_dvi_adpcm", 2}};
    // Ten minutes at 16 kHz: far more blocks than the asks below.
    const std::vector<short> samples(16000 * 600 * 2, 1000);
    for (const auto& c : cases) {
        const std::string name = std::string(c.name) + " x" + std::to_string(c.channels);
        const tirov::encoding::ptr e = make(c.name, c.channels);
        int asked = 0;
        e->stop_when([&asked] { return ++asked == 3; });
        tirov::binary out;
        EXPECT_THROW(e->encode(out, samples), tirov::encoding_stopped) << name;
        EXPECT_EQ(asked, 3) << name;  // nothing more was encoded once it was set
    }
}

}  // namespace
