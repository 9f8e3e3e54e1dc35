/*
 * Checks that a studio built from the loaded configuration really uses those values, from its
 * getters down to the format of an opened stream. A shared fixture loads the settings, starts
 * catching the log and then builds the studio, so each test can compare both results and log
 * records. The tests cover the getters and static defaults, buffer counts above the limit, record
 * information with the WAV header, and a recording on a scripted audio system. That last one runs
 * on a worker, so the test waits for each stage before it reads the outcome.
 */
#include <gtest/gtest.h>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>
#include <cstdint>
#include <string>

#include "ScriptingCore/script_error.h"
#include "core/binary/base64.h"
#include "core/studio/audio_worker.h"
#include "core/settings/settings.h"
#include "core/studio/studio.h"
#include "core/studio/worker_registry.h"
#include "scripted_audio.h"
#include "support/log_capture.h"
#include "support/recording_function.h"
#include "support/wait_until.h"

using tirov::audio::audio_buffer;
using tirov::audio::studio;

// The configuration sets every audio key of the studio to a value other than its default:
// "audio.buffer_count" 20 above "audio.max_buffer_count" 10, 22050 Hz, 512 frames per buffer,
// 2 channels, "UINT8", interleaved, a 30-second upload time-out and a recognition URL.

namespace {

const char* const configured_url = "http://127.0.0.1:9/1/assess.wav";

// Only a script_error is turned into text; another exception type passes through and fails the
// test. The fallback text makes a missing throw show up as a readable mismatch.
std::string script_error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const PF::script_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

uint32_t little_endian(const std::string& bytes, std::size_t at, std::size_t size) {
    uint32_t value = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one: bytes 22 56
    // (hex) give 0x56, then 0x5622, which is 22050.
    for (std::size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

class studio_config : public ::testing::Test {
protected:
    // Loaded, and its loading logged, before the log is caught: the studio's own records alone.
    const tirov::settings& store = tirov::settings::instance();
    tirov_test::log_capture log{PF::Log::LogLevel_Trace};
    // Declared after the log, so records written while the studio is built are caught too, and the
    // capture outlives the studio.
    studio s;
};

TEST_F(studio_config, takes_every_configured_value) {
    EXPECT_EQ(s.get_buffer_count(), 20u);  // not cut to the limit
    EXPECT_EQ(s.get_max_buffer_count(), 10u);
    EXPECT_EQ(s.get_sample_rate(), 22050.0);
    EXPECT_EQ(s.get_frames_per_buffer(), 512u);
    EXPECT_EQ(s.get_channels(), 2u);
    EXPECT_EQ(s.get_sample_format(), portaudio::UINT8);
    EXPECT_TRUE(s.get_interleaved());
    EXPECT_EQ(s.get_upload_timeout(), 30u);
    EXPECT_EQ(s.get_recognition_url(), configured_url);

    EXPECT_EQ(studio::default_buffer_count(), 20u);
    EXPECT_EQ(studio::default_max_buffer_count(), 10u);
    EXPECT_EQ(studio::default_sample_rate(), 22050.0);
    EXPECT_EQ(studio::default_frames_per_buffer(), 512u);
    EXPECT_EQ(studio::default_channels(), 2u);
    EXPECT_EQ(studio::default_sample_format(), portaudio::UINT8);
    EXPECT_TRUE(studio::default_interleaved());
    EXPECT_EQ(studio::default_upload_timeout(), 30u);
    EXPECT_EQ(studio::default_recognition_url(), configured_url);

    s.set_recognition_url("http://127.0.0.1:10/1/assess.wav");
    s.set_recognition_url("");
    EXPECT_EQ(s.get_recognition_url(), configured_url);

    // Passing -1 yields a task with the configured 30 seconds. The test owns the returned task and
    // deletes it.
    tirov::audio::studio::task* t = s.generate_task(-1);
    EXPECT_EQ(t->timeout, 30);
    delete t;
}

TEST_F(studio_config, buffers_beyond_the_limit_stay_usable_until_the_list_shrinks) {
    const audio_buffer::ptr fifteen = s.get_buffer(15);
    EXPECT_TRUE(fifteen);
    EXPECT_NO_THROW(s.get_buffer(19));
    EXPECT_EQ(log.text(), "");  // no growth
    // Index 20 needs a 21st buffer. The attempt to grow is logged before the limit of 10 refuses
    // it, and the count stays 20.
    EXPECT_EQ(script_error_of([this] { s.get_buffer(20); }), "reach max_buffer_count limit");
    EXPECT_EQ(log.count("add more 1 lacked buffers(20 -> 21)"), 1);
    // Asking for the current count is refused as well, because 20 is above the limit of 10.
    EXPECT_EQ(script_error_of([this] { s.set_buffer_count(20); }), "reach max_buffer_count limit");
    EXPECT_EQ(s.get_buffer_count(), 20u);

    // Although this raises the limit from 10 to 16, it cuts the list from 20 to 16. Index 15 is
    // then the last one left and must still be the same buffer.
    s.set_max_buffer_count(16);
    EXPECT_EQ(log.level("remove buffers from 20 to max_buffer_count 16"), "INFO");
    EXPECT_EQ(s.get_buffer(15), fifteen);
    s.set_buffer_count(10);
    EXPECT_EQ(s.get_buffer_count(), 10u);
    EXPECT_EQ(log.count("resize audio buffers from 16 to 10"), 1);
}

TEST_F(studio_config, record_info_and_encodings_use_the_configured_parameters) {
    const std::map<std::string, std::string> info = s.get_record_info(0);
    EXPECT_EQ(info.at("sample_rate"), "22050");
    EXPECT_EQ(info.at("channels"), "2");
    EXPECT_EQ(info.at("interleaved"), "1");

    // The samples are one channel of 16 bits whatever the streams carry, and the header says so.
    const std::string header = tirov::base64_decode(s.get_record(0, "wav", nullptr));
    // Nothing was recorded, so the file is the 44-byte header alone.
    ASSERT_EQ(header.size(), 44u);
    EXPECT_EQ(little_endian(header, 22, 2), 1u);      // channels
    EXPECT_EQ(little_endian(header, 24, 4), 22050u);  // sample rate
    // 22050 samples of 2 bytes on one channel; the configured 2 channels would give 88200.
    EXPECT_EQ(little_endian(header, 28, 4), 44100u);  // bytes per second
    EXPECT_EQ(little_endian(header, 32, 2), 2u);      // block align
    EXPECT_EQ(little_endian(header, 34, 2), 16u);     // bits per sample
}

TEST_F(studio_config, streams_open_16_bit_non_interleaved_with_the_configured_rate_and_size) {
    const tirov_test::scripted_audio::ptr audio = boost::make_shared<tirov_test::scripted_audio>();
    s.state()->set_audio(audio);
    const tirov_test::recording_function::ptr done = tirov_test::recording_function::make();
    s.threaded_start_record(0, done, nullptr, tirov::common::any_map());
    // The worker opens the stream on its own thread, so the list may still be empty until this
    // wait succeeds.
    ASSERT_TRUE(tirov_test::wait_until([&audio] { return audio->stream_count() == 1; }));
    const tirov_test::scripted_audio::state_ptr stream = audio->streams()[0];
    stream->finish();
    ASSERT_TRUE(done->wait_for_calls());
    // Waits for the worker to end before the stream and log are checked. The registry must be
    // started again, or later tests could not launch actions.
    ASSERT_TRUE(tirov::audio::worker_registry::shut_down(boost::chrono::seconds(10)));
    tirov::audio::worker_registry::start_up();

    EXPECT_EQ(stream->which, tirov::audio::buffer_stream::record);
    EXPECT_EQ(stream->format.sample_rate, 22050.0);
    EXPECT_EQ(stream->format.frames_per_buffer, 512u);
    EXPECT_EQ(stream->format.channels, 2);
    EXPECT_EQ(log.level("streams carry 16-bit non-interleaved samples only; the configured "
                        "sample format and interleaving are ignored"),
              "WARN");
    EXPECT_TRUE(done->calls()[0][0].cast<bool>());
}

}  // namespace
