// The studio's whole audio road on real PortAudio and the ALSA test devices: record, play back,
// stop, record information and Base64, device listing, and a studio destroyed mid-action.
#include "core/studio/studio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/chrono.hpp>
#include <boost/make_shared.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PluginCore/ShutdownPart.h"
#include "core/binary/base64.h"
#include "core/settings/settings.h"
#include "core/studio/audio_start.h"
#include "core/studio/audio_worker.h"
#include "core/studio/portaudio_system.h"
#include "core/studio/worker_registry.h"
#include "support/alsa_test_devices.h"
#include "support/audio_samples.h"
#include "support/audio_session.h"
#include "support/failing_capture.h"
#include "support/recording_function.h"
#include "support/slow_capture.h"
#include "support/stuck_pipe.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/timing.h"
#include "support/vad_options.h"

using tirov::audio::audio_buffer;
using tirov::audio::studio;
using tirov::common::any_map;
using tirov_test::alsa_test_devices;
using tirov_test::audio_session;
using tirov_test::recording_function;
using tirov_test::vad_options;
using tirov_test::wait_until;

namespace {

const unsigned long block = 1024;

template <typename... Args>
std::string text_of(const char* code, const Args&... args) {
    return tirov::settings::instance().i18n(code, args...);
}

// How long a worker on the test devices may take to report.
const boost::chrono::seconds report_limit(30);

// PortAudio runs on the test devices for each test: capture reads `capture`, playback writes
// the played file. Without devices the machine has none at all.
class studio_audio : public ::testing::Test {
protected:
    // With `slave`, the capture device reads through it (tirov_test::failing_capture).
    void start(const std::vector<short>& capture,
               const tirov::platform::alsa_file_devices::capture_slave& slave = {}) {
        const std::string path = m_files.file("capture.raw");
        tirov_test::write_samples(path, std::vector<int16_t>(capture.begin(), capture.end()));
        m_devices.reset(new alsa_test_devices(path, std::string(), slave));
        m_audio.reset(new audio_session);
    }
    void start_without_devices() {
        m_devices.reset(new alsa_test_devices());
        m_audio.reset(new audio_session);
    }
    void TearDown() override {
        m_audio.reset();
        EXPECT_EQ(tirov::audio::worker_registry::count(), 0u);
        m_devices.reset();
    }
    std::vector<short> played() {
        m_audio.reset();  // closes the device: the file is complete
        const std::vector<int16_t> s = tirov_test::read_samples(m_devices->played_path());
        return std::vector<short>(s.begin(), s.end());
    }

    tirov_test::temp_dir m_files;
    std::unique_ptr<alsa_test_devices> m_devices;
    std::unique_ptr<audio_session> m_audio;  // after the devices: it goes first
};

// However a test with a playback stuck on a pipe ends, the pipe is drained until the workers
// have ended: the writes go on, and with them the stream's close. Letting go of the pipe under a
// blocked write would end the process (SIGPIPE).
class drained_until_workers_end {
public:
    explicit drained_until_workers_end(tirov_test::stuck_pipe& pipe) : m_pipe(pipe) {}
    ~drained_until_workers_end() {
        EXPECT_TRUE(wait_until(
            [this] {
                m_pipe.drain();
                return tirov::audio::worker_registry::count() == 0;
            },
            boost::chrono::seconds(30)));
    }
    drained_until_workers_end(const drained_until_workers_end&) = delete;
    drained_until_workers_end& operator=(const drained_until_workers_end&) = delete;

private:
    tirov_test::stuck_pipe& m_pipe;
};

// How long each open of a capture device that blocks its listing waits, unless the test lets it
// through earlier: far longer than the test takes to look.
const boost::chrono::seconds listing_wait(20);

}  // namespace

TEST_F(studio_audio, records_until_the_detector_ends_then_trims_and_reports) {
    const std::vector<short> speech = tirov_test::speech();
    start(speech);
    studio s;
    const recording_function::ptr complete = recording_function::make();
    const recording_function::ptr levels = recording_function::make();
    s.threaded_start_record(0, complete, levels, vad_options(1.0, 2.0, 10.0, true));

    ASSERT_TRUE(complete->wait_for_calls(1, report_limit));
    const std::vector<PF::VariantList> calls = complete->calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 2u);
    EXPECT_TRUE(calls[0][0].cast<bool>());
    const std::string statistics = calls[0][1].cast<std::string>();
    EXPECT_FALSE(statistics.empty());

    // Trimmed to the speech: shorter than what was captured, and every sample taken from it.
    const audio_buffer::ptr b = s.get_buffer(0);
    const std::vector<short> kept = b->samples;
    ASSERT_GT(kept.size(), 16000u);  // about 2.4 s of speech
    EXPECT_LT(kept.size(), speech.size());
    EXPECT_NE(std::search(speech.begin(), speech.end(), kept.begin(), kept.end()), speech.end());
    EXPECT_FALSE(levels->levels().empty());
    for (int level : levels->levels()) {
        EXPECT_GE(level, 0);
        EXPECT_LE(level, 100);
    }

    const std::map<std::string, std::string> info = s.get_record_info(0);
    EXPECT_EQ(info.at("status"), "0");
    EXPECT_EQ(info.at("vad_statistics"), statistics);
    EXPECT_EQ(info.at("count"), std::to_string(kept.size()));
    EXPECT_EQ(info.at("sample_rate"), "16000");

    // The record as Base64 text decodes to the samples themselves.
    const std::string raw = tirov::base64_decode(s.get_record(0, "raw", tirov::function::ptr()));
    ASSERT_EQ(raw.size(), kept.size() * 2);
    EXPECT_EQ(0, std::memcmp(raw.data(), kept.data(), raw.size()));
}

TEST_F(studio_audio, plays_the_buffer_back_to_the_device) {
    const std::vector<short> speech = tirov_test::speech();
    start(std::vector<short>(block, 0));
    studio s;
    s.get_buffer(1)->samples = speech;
    const recording_function::ptr complete = recording_function::make();
    const recording_function::ptr levels = recording_function::make();
    s.threaded_playback(1, complete, levels, any_map());

    ASSERT_TRUE(complete->wait_for_calls(1, report_limit));
    const std::vector<PF::VariantList> calls = complete->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], PF::VariantList{true});
    EXPECT_EQ(levels->levels().size(), (speech.size() + block - 1) / block);

    // Everything played, the last partial block padded with silence. The device may put some
    // silence of its own first (its start-up latency).
    const std::vector<short> out = played();
    const auto start = std::search(out.begin(), out.end(), speech.begin(), speech.end());
    ASSERT_NE(start, out.end()) << "the speech was not played whole";
    EXPECT_LE(start - out.begin(), static_cast<long>(8 * block));
    const auto silent = [](short v) { return v == 0; };
    EXPECT_TRUE(std::all_of(out.begin(), start, silent));
    EXPECT_TRUE(std::all_of(start + speech.size(), out.end(), silent));
}

// A playback whose device cannot write ends with a failure, not [true]. Here the device's file
// meets the process's file-size limit, so its writes fail with EFBIG (SIGXFSZ stays blocked on
// the module's threads, and so on PortAudio's). The limit holds for the whole process, so the
// playback runs in a child process of its own, which prints what it found.
TEST_F(studio_audio, a_playback_whose_device_writes_fail_reports_the_failure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start(std::vector<short>(block, 0));
    const auto play_under_the_limit = [&] {
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        studio s;
        s.get_buffer(0)->samples.assign(16000 * 10, 1000);  // 320 KB to write
        const recording_function::ptr complete = recording_function::make();
        const recording_function::ptr levels = recording_function::make();
        s.threaded_playback(0, complete, levels, any_map());
        std::string report = "none";
        if (complete->wait_for_calls(1, report_limit)) {
            report.clear();
            const std::vector<PF::VariantList> calls = complete->calls();
            for (const PF::variant& v : calls.front())
                report += " " + v.convert_cast<std::string>();
        }
        const std::size_t heard = levels->calls().size();
        const bool levels_went_on = wait_until([&] { return levels->calls().size() > heard; },
                                               boost::chrono::milliseconds(300));
        std::fprintf(stderr, "report:%s; status %s; levels %s\n", report.c_str(),
                     s.get_record_info(0).at("status").c_str(),
                     levels_went_on ? "went on" : "ended");
        _exit(0);
    };
    const std::string failed =
        text_of("AUDIO_ACTION_FAILED", std::string("the output device stopped the playback"));
    EXPECT_EXIT(play_under_the_limit(), ::testing::ExitedWithCode(0),
                "report: false " + failed + "; status 0; levels ended\n");
}

// A capture device that fails part-way (a microphone pulled out) ends the recording with a
// failure, not with [true]; what it recorded until then stays in the buffer, untrimmed, and the
// levels end with it.
TEST_F(studio_audio, a_recording_whose_device_fails_reports_the_failure_and_keeps_its_samples) {
    const std::vector<short> speech = tirov_test::speech();
    start(speech, tirov_test::failing_capture(3 * block));
    studio s;
    const recording_function::ptr complete = recording_function::make();
    const recording_function::ptr levels = recording_function::make();
    s.threaded_start_record(0, complete, levels, vad_options(1.0, 2.0, 10.0, true));

    ASSERT_TRUE(complete->wait_for_calls(1, report_limit));
    EXPECT_EQ(
        complete->calls().at(0),
        (PF::VariantList{false, text_of("AUDIO_ACTION_FAILED",
                                        std::string("the input device stopped the recording"))}));
    const std::vector<short> kept = s.get_buffer(0)->samples;
    EXPECT_FALSE(kept.empty());
    EXPECT_LE(kept.size(), 3 * block);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), speech.begin()));  // from the first sample
    EXPECT_EQ(s.get_record_info(0).at("status"), "0");
    const std::size_t heard = levels->calls().size();
    EXPECT_FALSE(wait_until([&] { return levels->calls().size() > heard; },
                            boost::chrono::milliseconds(300)));
    EXPECT_EQ(complete->calls().size(), 1u);
}

// A playback whose device hangs (it writes into a pipe nobody reads: once the pipe is full, the
// audio thread blocks in its write) does not stop when its studio goes. Its worker gives up on it
// after the grace and reports a failure: the playback did not end as it should.
TEST_F(studio_audio, a_playback_that_hangs_when_its_studio_goes_reports_a_failure) {
    start(std::vector<short>(block, 0));
    tirov_test::stuck_pipe pipe(m_devices->played_path());
    const drained_until_workers_end drained(pipe);
    const recording_function::ptr complete = recording_function::make();
    const recording_function::ptr levels = recording_function::make();
    {
        studio s;
        s.get_buffer(0)->samples.assign(16000 * 60, 1000);  // far more than the pipe holds
        s.threaded_playback(0, complete, levels, any_map());
        ASSERT_TRUE(levels->wait_for_calls(1, report_limit));
        // Stuck once no block comes any more.
        std::size_t heard = 0;
        for (int i = 0; i < 100 && heard != levels->calls().size(); ++i) {
            heard = levels->calls().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        ASSERT_EQ(s.get_record_info(0).at("status"), "2");
        EXPECT_TRUE(complete->calls().empty());
    }
    ASSERT_TRUE(complete->wait_for_calls(1, tirov::audio::audio_worker::stop_grace + report_limit));
    EXPECT_EQ(complete->calls().at(0),
              (PF::VariantList{false, text_of("AUDIO_ACTION_FAILED",
                                              std::string("the output device did not stop the "
                                                          "playback when asked"))}));
    EXPECT_EQ(complete->calls().size(), 1u);
}

TEST_F(studio_audio, a_stop_ends_a_recording_and_both_report) {
    start(std::vector<short>(block, 0));  // then silence for ever
    studio s;
    const recording_function::ptr recorded = recording_function::make();
    const recording_function::ptr stopped = recording_function::make();
    // The stop is launched right after the recording, before its worker has begun: it still
    // stops that recording (actions on a buffer keep the order of their calls).
    s.threaded_start_record(0, recorded, tirov::function::ptr(), vad_options(600, 600, 600, false));
    s.threaded_stop(0, stopped);

    ASSERT_TRUE(stopped->wait_for_calls(1, report_limit));
    EXPECT_EQ(stopped->calls().at(0), PF::VariantList{true});
    ASSERT_TRUE(recorded->wait_for_calls(1, report_limit));
    const std::vector<PF::VariantList> calls = recorded->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].at(0).cast<bool>());
    EXPECT_EQ(s.get_record_info(0).at("status"), "0");

    // A stop of the idle buffer says so.
    const recording_function::ptr again = recording_function::make();
    s.threaded_stop(0, again);
    ASSERT_TRUE(again->wait_for_calls(1, report_limit));
    EXPECT_EQ(again->calls().at(0),
              (PF::VariantList{false, text_of("AUDIO_BUFFER_ALREADY_STOPPED")}));
}

// A lower buffer count ends a recording on a buffer it drops, as a stop would: its completion
// comes once and its levels end with it (they used to go on for ever, with no way to stop them).
TEST_F(studio_audio, a_lower_buffer_count_ends_a_recording_on_a_dropped_buffer) {
    start(std::vector<short>(block, 0));  // then silence for ever
    studio s;
    s.set_buffer_count(2);
    const audio_buffer::ptr dropped = s.get_buffer(1);
    const recording_function::ptr recorded = recording_function::make();
    const recording_function::ptr levels = recording_function::make();
    s.threaded_start_record(1, recorded, levels, vad_options(600, 600, 600, false));
    ASSERT_TRUE(levels->wait_for_calls(3, report_limit));

    s.set_buffer_count(1);
    ASSERT_TRUE(recorded->wait_for_calls(1, boost::chrono::seconds(5)));
    EXPECT_TRUE(recorded->calls().at(0).at(0).cast<bool>());
    EXPECT_EQ(dropped->status, tirov::audio::status_idle);
    const std::size_t heard = levels->calls().size();
    EXPECT_FALSE(wait_until([&] { return levels->calls().size() > heard; },
                            boost::chrono::milliseconds(300)));
    EXPECT_EQ(recorded->calls().size(), 1u);
    EXPECT_EQ(s.get_buffer_count(), 1u);
}

TEST_F(studio_audio, a_recording_started_on_a_playing_buffer_ends_the_playback_first) {
    start(tirov_test::speech());
    studio s;
    s.get_buffer(0)->samples.assign(16000 * 600, 1000);  // ten minutes to play
    const recording_function::ptr playing = recording_function::make();
    const recording_function::ptr recording = recording_function::make();
    s.threaded_playback(0, playing, tirov::function::ptr(), any_map());
    s.threaded_start_record(0, recording, tirov::function::ptr(),
                            vad_options(1.0, 2.0, 10.0, false));

    ASSERT_TRUE(playing->wait_for_calls(1, report_limit));
    EXPECT_EQ(playing->calls().at(0), PF::VariantList{true});
    ASSERT_TRUE(recording->wait_for_calls(1, report_limit));
    const std::vector<PF::VariantList> calls = recording->calls();
    EXPECT_TRUE(calls.at(0).at(0).cast<bool>());
    // The recording replaced the samples: it holds what the capture device delivered.
    const std::vector<short> speech = tirov_test::speech();
    const std::vector<short> got = s.get_buffer(0)->samples;
    ASSERT_GE(got.size(), speech.size());
    EXPECT_TRUE(std::equal(speech.begin(), speech.end(), got.begin()));
}

TEST_F(studio_audio, without_devices_recording_and_playback_fail_through_the_callback) {
    start_without_devices();
    studio s;
    EXPECT_TRUE(s.get_devices().empty());
    EXPECT_EQ(studio::choose_device(), std::make_pair(-1, -1));
    s.get_buffer(0)->samples.assign(100, 7);

    const recording_function::ptr recorded = recording_function::make();
    const recording_function::ptr played_back = recording_function::make();
    s.threaded_start_record(0, recorded, recording_function::make(), any_map());
    ASSERT_TRUE(recorded->wait_for_calls(1, report_limit));
    EXPECT_EQ(recorded->calls().at(0), (PF::VariantList{false, text_of("AUDIO_NO_INPUT_DEVICE")}));
    EXPECT_EQ(s.get_buffer(0)->samples, std::vector<short>(100, 7));  // refused: left as it was

    s.get_buffer(0)->samples.assign(100, 7);
    s.threaded_playback(0, played_back, tirov::function::ptr(), any_map());
    ASSERT_TRUE(played_back->wait_for_calls(1, report_limit));
    EXPECT_EQ(played_back->calls().at(0),
              (PF::VariantList{false, text_of("AUDIO_NO_OUTPUT_DEVICE")}));
    EXPECT_EQ(s.get_record_info(0).at("status"), "0");
}

// Stream parameters no stream can take (set by the configuration, which the setters do not
// guard) never reach PortAudio: a NaN rate made it abort the process, a block of 2^32 - 1
// frames made it allocate gigabytes and never complete. The action fails through its callback
// with a text that names the value, and the buffer keeps its samples. A rate inside the limits
// that the device refuses gets a text naming it too.
TEST_F(studio_audio, unusable_stream_parameters_fail_the_action_and_keep_the_buffer) {
    start(tirov_test::speech());
    studio s;
    using tirov::audio::stream_parameters;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct parameter_case {
        double rate;
        unsigned long frames;
        unsigned long channels;
        std::string record_text;  // the same for playback, except the device's refusals
        std::string playback_text;
        const char* value_text;   // how the text names the value
    };
    const auto invalid = [](const char* code, auto value) {
        return tirov::settings::instance().i18n(code, value);
    };
    const parameter_case cases[] = {
        {nan, block, 1, invalid("AUDIO_INVALID_SAMPLE_RATE", nan), "", "nan"},
        {inf, block, 1, invalid("AUDIO_INVALID_SAMPLE_RATE", inf), "", "inf"},
        {-inf, block, 1, invalid("AUDIO_INVALID_SAMPLE_RATE", -inf), "", "-inf"},
        {0, block, 1, invalid("AUDIO_INVALID_SAMPLE_RATE", 0.0), "", "rate 0 "},
        {-44100, block, 1, invalid("AUDIO_INVALID_SAMPLE_RATE", -44100.0), "", "-44100"},
        {1e300, block, 1, invalid("AUDIO_INVALID_SAMPLE_RATE", 1e300), "", "1e+300"},
        {0.5, block, 1, invalid("AUDIO_INVALID_SAMPLE_RATE", 0.5), "", "0.5"},
        {768001, block, 1, invalid("AUDIO_INVALID_SAMPLE_RATE", 768001.0), "", "768001"},
        {16000, 4294967295ul, 1, invalid("AUDIO_INVALID_FRAMES_PER_BUFFER", 4294967295ul), "",
         "4294967295"},
        {16000, 65537, 1, invalid("AUDIO_INVALID_FRAMES_PER_BUFFER", 65537ul), "", "65537"},
        {16000, block, 0, invalid("AUDIO_INVALID_CHANNELS", 0ul), "", "count 0 "},
        {16000, block, 65, invalid("AUDIO_INVALID_CHANNELS", 65ul), "", "65"},
        {16000, block, 4294967296ul, invalid("AUDIO_INVALID_CHANNELS", 4294967296ul), "",
         "4294967296"},
        // Inside the limits, refused by the device.
        {100, block, 1, invalid("AUDIO_INPUT_SAMPLE_RATE_REFUSED", 100.0),
         invalid("AUDIO_OUTPUT_SAMPLE_RATE_REFUSED", 100.0), "rate 100 Hz"},
    };
    const std::vector<short> kept(100, 7);
    for (const parameter_case& c : cases) {
        SCOPED_TRACE(c.record_text);
        s.state()->set_parameter(&stream_parameters::sample_rate, c.rate);
        s.state()->set_parameter(&stream_parameters::frames_per_buffer, c.frames);
        s.state()->set_parameter(&stream_parameters::channels, c.channels);
        s.get_buffer(0)->samples = kept;
        EXPECT_NE(c.record_text.find(c.value_text), std::string::npos);

        const recording_function::ptr recorded = recording_function::make();
        const recording_function::ptr played_back = recording_function::make();
        const recording_function::ptr levels = recording_function::make();
        s.threaded_start_record(0, recorded, levels, vad_options(0.5, 0.5, 1, false));
        ASSERT_TRUE(recorded->wait_for_calls(1, report_limit));
        EXPECT_EQ(recorded->calls().at(0), (PF::VariantList{false, c.record_text}));
        s.threaded_playback(0, played_back, levels, any_map());
        ASSERT_TRUE(played_back->wait_for_calls(1, report_limit));
        EXPECT_EQ(played_back->calls().at(0),
                  (PF::VariantList{false, c.playback_text.empty() ? c.record_text
                                                                  : c.playback_text}));
        EXPECT_EQ(s.get_buffer(0)->samples, kept);
        EXPECT_EQ(s.get_record_info(0).at("status"), "0");
        EXPECT_TRUE(levels->calls().empty());
    }

    // PortAudio is none the worse: a usable stream records as before.
    s.state()->set_parameter(&stream_parameters::sample_rate, 16000.0);
    s.state()->set_parameter(&stream_parameters::frames_per_buffer, block);
    s.state()->set_parameter(&stream_parameters::channels, 1ul);
    const recording_function::ptr recorded = recording_function::make();
    s.threaded_start_record(0, recorded, tirov::function::ptr(), vad_options(0.5, 0.5, 1, false));
    ASSERT_TRUE(recorded->wait_for_calls(1, report_limit));
    EXPECT_TRUE(recorded->calls().at(0).at(0).cast<bool>());
    EXPECT_NE(s.get_buffer(0)->samples, kept);
}

// A shut-down that gives up on a worker stops PortAudio while the worker's stream is open; the
// worker closes it later, perhaps after the module started PortAudio again. Pa_Terminate freed
// that stream, and the worker's close then freed it once more (or raced Pa_Terminate freeing
// it). PortAudio now stays up until the stream is closed.
TEST_F(studio_audio, portaudio_stays_up_while_a_stream_of_a_given_up_worker_is_open) {
    using tirov::audio::portaudio_system;
    start(tirov_test::speech());
    portaudio_system audio;
    const audio_buffer::ptr buffer = boost::make_shared<audio_buffer>();
    buffer->prepare_record(16000, vad_options(600, 600, 600, false));
    const int device = audio.device_index(audio.choose_device().first);
    ASSERT_GE(device, 0);
    std::unique_ptr<tirov::audio::audio_system::stream> stream =
        audio.open(buffer, tirov::audio::buffer_stream::record, device, {16000, block, 1}, {});
    stream->start();
    EXPECT_EQ(portaudio_system::stream_count(), 1);

    portaudio_system::stop();  // the shut-down, which gave up on the worker
    EXPECT_TRUE(portaudio_system::running());
    portaudio_system::start();  // the module started again
    buffer->stop_request = true;
    stream.reset();  // the worker ends at last: its stream closes once
    EXPECT_EQ(portaudio_system::stream_count(), 0);
    portaudio_system::stop();
    EXPECT_TRUE(portaudio_system::running());  // until the session's own stop
}

// The slow device's own bookkeeping: an open of the listing that reaches the pipe while another
// writer is still open goes through with it, and its turn must not stay behind to answer the
// first open of a stream at once, with nothing. A writer of the test's own stands in for the one
// the device serves the first listing open with, held open across the second as a busy machine
// may hold it.
TEST(slow_capture_device, a_listing_open_that_went_through_leaves_no_turn_behind) {
    tirov_test::temp_dir files;
    const std::vector<int16_t> samples(4000, 1234);
    const std::string samples_path = files.file("samples.raw");
    tirov_test::write_samples(samples_path, samples);
    tirov_test::slow_capture slow(files.path(), samples_path, boost::chrono::milliseconds(1500));

    // The device opens the signal file, then the pipe, and closes both when it is done.
    const auto opened = [&slow](int& signal) {
        signal = open(slow.open_signal_path().c_str(), O_RDONLY | O_CLOEXEC);
        return open(slow.pipe_path().c_str(), O_RDONLY | O_CLOEXEC);
    };
    int signal = -1;
    const int first = opened(signal);  // served at once: a listing open
    ASSERT_GE(first, 0);
    const int held = open(slow.pipe_path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    close(first);
    close(signal);
    const int second = opened(signal);  // goes through with the held writer
    ASSERT_GE(second, 0);
    close(held);
    close(second);
    close(signal);
    // The device has seen both listing opens end; a writer it opened for them is closed.
    ASSERT_TRUE(wait_until([&slow] { return slow.opens_ended() == 2; }));

    // The first open of a stream: it waits its time, then reads the samples.
    const std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    const int stream = opened(signal);
    ASSERT_GE(stream, 0);
    const long long waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - began)
                                    .count();
    std::vector<char> read_back(samples.size() * sizeof(int16_t));
    std::size_t got = 0;
    for (ssize_t n; got < read_back.size() &&
                    (n = read(stream, read_back.data() + got, read_back.size() - got)) > 0;)
        got += static_cast<std::size_t>(n);
    close(stream);
    close(signal);
    EXPECT_GE(waited_ms, 1400);
    EXPECT_EQ(got, read_back.size());
    EXPECT_EQ(slow.opens_begun(), 3);
    EXPECT_EQ(slow.opens_served(), 3);
}

// A capture device that takes seconds to open (a pipe nobody writes to yet): the stream opens on
// a worker, and nothing the browser's thread asks of the audio system waits for it, not even
// PortAudio's stop at shut-down, which leaves PortAudio running for the stream being opened.
TEST_F(studio_audio, nothing_waits_for_a_stream_that_is_opening) {
    using tirov::audio::audio_system;
    using tirov::audio::portaudio_system;
    tirov_test::slow_capture slow(m_files.path(), tirov_test::fixture("speech16.raw"),
                                  boost::chrono::seconds(3));
    m_devices.reset(new alsa_test_devices(slow.pipe_path(), slow.open_signal_path()));
    m_audio.reset(new audio_session);
    // PortAudio opened the two capture devices to list them.
    ASSERT_TRUE(wait_until([&slow] { return slow.opens_served() == 2; }));
    portaudio_system audio;
    const std::pair<int, int> chosen = audio.choose_device();
    const int device = audio.device_index(chosen.first);
    ASSERT_GE(device, 0);
    const audio_buffer::ptr buffer = boost::make_shared<audio_buffer>();
    buffer->prepare_record(16000, vad_options(600, 600, 600, false));

    std::unique_ptr<audio_system::stream> stream;
    std::thread worker([&] {
        try {
            stream = audio.open(buffer, tirov::audio::buffer_stream::record, device,
                                {16000, block, 1}, {});
        } catch (const std::exception& e) {
            ADD_FAILURE() << "open failed: " << e.what();
        }
    });
    EXPECT_TRUE(wait_until([&slow] { return slow.opens_begun() == 3; }));

    const boost::chrono::steady_clock::time_point before = boost::chrono::steady_clock::now();
    EXPECT_EQ(portaudio_system::devices().size(), 3u);
    EXPECT_EQ(audio.choose_device(), chosen);
    EXPECT_EQ(audio.device_index(chosen.first), device);
    EXPECT_EQ(portaudio_system::stream_count(), 1);  // counted while it opens
    portaudio_system::stop();                        // a shut-down that gave up on the worker
    EXPECT_TRUE(portaudio_system::running());
    const boost::chrono::steady_clock::duration took = boost::chrono::steady_clock::now() - before;
    EXPECT_LT(took, boost::chrono::seconds(1))
        << boost::chrono::duration_cast<boost::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(slow.opens_served(), 2);  // all of it while the device was still opening

    worker.join();
    ASSERT_TRUE(stream);
    stream->start();
    buffer->stop_request = true;
    stream.reset();
    EXPECT_EQ(portaudio_system::stream_count(), 0);
}

// Closing a stream whose audio thread hangs waits as long as that thread; meanwhile other
// streams open, run and close: the close waits for PortAudio's list of streams only once the
// audio thread has ended.
TEST_F(studio_audio, a_stream_whose_audio_thread_hangs_holds_back_no_other_stream) {
    using tirov::audio::audio_system;
    using tirov::audio::buffer_stream;
    tirov_test::stuck_pipe pipe(m_files.file("stuck"));
    m_devices.reset(new alsa_test_devices(pipe.path()));
    m_audio.reset(new audio_session);
    tirov::audio::portaudio_system audio;
    const std::pair<int, int> chosen = audio.choose_device();
    const audio_buffer::ptr stuck_buffer = boost::make_shared<audio_buffer>();
    stuck_buffer->prepare_record(16000, vad_options(600, 600, 600, false));
    std::unique_ptr<audio_system::stream> stuck =
        audio.open(stuck_buffer, buffer_stream::record, audio.device_index(chosen.first),
                   {16000, block, 1}, {});
    stuck->start();
    stuck_buffer->stop_request = true;  // never seen: no block comes
    std::thread closing([&stuck] { stuck.reset(); });
    // Nothing shows the close waiting for the audio thread: it is given time to get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const audio_buffer::ptr other = boost::make_shared<audio_buffer>();
    other->samples.assign(4 * block, 1000);
    other->prepare_playback(16000, any_map());
    auto played = std::async(std::launch::async, [&] {
        std::unique_ptr<audio_system::stream> s =
            audio.open(other, buffer_stream::playback, audio.device_index(chosen.second),
                       {16000, block, 1}, {});
        s->start();
        wait_until([&s] { return !s->is_active(); });
    });
    EXPECT_EQ(played.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    pipe.release();  // the read ends, and with it the stuck stream's close
    closing.join();
    played.get();
    EXPECT_EQ(tirov::audio::portaudio_system::stream_count(), 0);
}

// PortAudio opens every device to list it, and a device may block in that open (a hung USB or
// network device): the module's start lists the devices on a worker. Meanwhile the browser's
// thread gets the devices known so far at once, and a recording waits on its worker; once the
// device answers, the list is whole, the callback that asked for it hears it, and the recording
// completes.
TEST_F(studio_audio, a_device_that_blocks_its_listing_holds_up_only_what_needs_the_list) {
    tirov_test::slow_capture slow(m_files.path(), tirov_test::fixture("speech16.raw"),
                                  boost::chrono::milliseconds(0), listing_wait);
    m_devices.reset(new alsa_test_devices(slow.pipe_path(), slow.open_signal_path()));
    const boost::chrono::steady_clock::time_point before = boost::chrono::steady_clock::now();
    m_audio.reset(new audio_session(audio_session::no_wait));
    ASSERT_TRUE(wait_until([&slow] { return slow.opens_begun() == 1; }));  // the listing waits

    studio s;
    const recording_function::ptr listed = recording_function::make();
    const recording_function::ptr recorded = recording_function::make();
    EXPECT_TRUE(s.get_devices(listed).empty());  // none known so far
    s.threaded_start_record(0, recorded, tirov::function::ptr(), vad_options(1.0, 2.0, 10, true));
    EXPECT_EQ(s.get_record_info(0).at("status"), "0");
    const boost::chrono::steady_clock::duration took = boost::chrono::steady_clock::now() - before;
    if (tirov_test::timing_bounds_hold) {
        EXPECT_LT(took, boost::chrono::seconds(1))
            << boost::chrono::duration_cast<boost::chrono::milliseconds>(took).count() << " ms";
    }
    EXPECT_FALSE(listed->wait_for_calls(1, boost::chrono::milliseconds(300)));
    EXPECT_TRUE(recorded->calls().empty());
    EXPECT_EQ(slow.opens_served(), 0);

    slow.release_listing();
    ASSERT_TRUE(listed->wait_for_calls(1, report_limit));
    EXPECT_EQ(listed->calls().at(0).at(0).cast<PF::VariantList>().size(), 3u);
    EXPECT_EQ(s.get_devices().size(), 3u);
    ASSERT_TRUE(recorded->wait_for_calls(1, report_limit));
    EXPECT_TRUE(recorded->calls().at(0).at(0).cast<bool>());
    EXPECT_GT(s.get_buffer(0)->samples.size(), 16000u);  // the sentence, about 2.4 s
    EXPECT_EQ(listed->calls().size(), 1u);
}

// Streams open one at a time in the process, so a capture device slow to open holds back every
// other open. Recordings a page starts and stops meanwhile give their opens up: none waits in
// line for the device, so their threads end at once rather than pile up behind it (a device that
// never answers would keep them for good), and none opens the device once it has answered.
TEST_F(studio_audio, opens_given_up_behind_a_slow_device_end_without_opening_it) {
    // Time for the stops below on a slow machine (they take under a second under
    // ThreadSanitizer).
    tirov_test::slow_capture slow(m_files.path(), tirov_test::fixture("speech16.raw"),
                                  boost::chrono::seconds(6));
    m_devices.reset(new alsa_test_devices(slow.pipe_path(), slow.open_signal_path()));
    m_audio.reset(new audio_session);
    ASSERT_TRUE(wait_until([&slow] { return slow.opens_served() == 2; }));  // the listing
    studio s;
    const recording_function::ptr recorded = recording_function::make();
    s.threaded_start_record(0, recorded, tirov::function::ptr(), vad_options(1.0, 2.0, 10, true));
    // Its open waits for the device.
    ASSERT_TRUE(wait_until([&slow] { return slow.opens_begun() == 3; }));
    ASSERT_TRUE(wait_until([] { return tirov::audio::worker_registry::count() == 2; }))
        << "the recording's worker and its open: " << tirov::audio::worker_registry::count();

    const int given_up = 8;
    std::vector<recording_function::ptr> answers;
    for (int i = 0; i < given_up; ++i) {
        const recording_function::ptr other = recording_function::make();
        const recording_function::ptr stopped = recording_function::make();
        s.threaded_start_record(1, other, tirov::function::ptr(),
                                vad_options(600, 600, 600, false));
        s.threaded_stop(1, stopped);
        ASSERT_TRUE(stopped->wait_for_calls(1, boost::chrono::seconds(5))) << i;
        ASSERT_TRUE(other->wait_for_calls(1, boost::chrono::seconds(5))) << i;
        answers.push_back(other);
    }
    EXPECT_TRUE(wait_until([] { return tirov::audio::worker_registry::count() == 2; },
                           boost::chrono::milliseconds(2000)))
        << tirov::audio::worker_registry::count() << " workers still running";
    EXPECT_TRUE(recorded->calls().empty());  // the device still opens

    ASSERT_TRUE(recorded->wait_for_calls(1, report_limit));
    EXPECT_TRUE(recorded->calls().at(0).at(0).cast<bool>());
    EXPECT_GT(s.get_buffer(0)->samples.size(), 16000u);  // the sentence, about 2.4 s
    EXPECT_TRUE(wait_until([] { return tirov::audio::worker_registry::count() == 0; }));
    EXPECT_EQ(slow.opens_begun(), 3);
    for (const recording_function::ptr& other : answers) EXPECT_EQ(other->calls().size(), 1u);
}

// A stop ends a recording that waits for a device list that does not come, without waiting for
// the list itself: the recording ends as a stopped one does, with nothing recorded, and opens no
// device. Once the list is there, the buffer records as before.
TEST_F(studio_audio, a_stop_ends_a_recording_that_waits_for_the_device_list) {
    tirov_test::slow_capture slow(m_files.path(), tirov_test::fixture("speech16.raw"),
                                  boost::chrono::milliseconds(0), listing_wait);
    m_devices.reset(new alsa_test_devices(slow.pipe_path(), slow.open_signal_path()));
    m_audio.reset(new audio_session(audio_session::no_wait));
    ASSERT_TRUE(wait_until([&slow] { return slow.opens_begun() == 1; }));  // the listing waits
    studio s;
    s.get_buffer(0)->samples.assign(100, 7);
    const recording_function::ptr recorded = recording_function::make();
    const recording_function::ptr levels = recording_function::make();
    const recording_function::ptr stopped = recording_function::make();
    s.threaded_start_record(0, recorded, levels, vad_options(1.0, 2.0, 10, true));
    EXPECT_FALSE(recorded->wait_for_calls(1, boost::chrono::milliseconds(300)));

    s.threaded_stop(0, stopped);
    ASSERT_TRUE(stopped->wait_for_calls(1, boost::chrono::seconds(5)));
    EXPECT_EQ(stopped->calls().at(0), PF::VariantList{true});
    ASSERT_TRUE(recorded->wait_for_calls(1, boost::chrono::seconds(5)));
    const std::map<std::string, std::string> info = s.get_record_info(0);
    EXPECT_EQ(recorded->calls().at(0), (PF::VariantList{true, info.at("vad_statistics")}));
    EXPECT_EQ(info.at("count"), "0");
    EXPECT_EQ(info.at("status"), "0");
    EXPECT_TRUE(levels->calls().empty());
    EXPECT_EQ(slow.opens_served(), 0);  // all of it while the list was still being taken

    slow.release_listing();
    const recording_function::ptr again = recording_function::make();
    s.threaded_start_record(0, again, tirov::function::ptr(), vad_options(1.0, 2.0, 10, true));
    ASSERT_TRUE(again->wait_for_calls(1, report_limit));
    EXPECT_TRUE(again->calls().at(0).at(0).cast<bool>());
    EXPECT_GT(s.get_buffer(0)->samples.size(), 16000u);  // the sentence, about 2.4 s
    EXPECT_EQ(recorded->calls().size() + stopped->calls().size(), 2u);
}

// Module shut-down while the listing still blocks: the wait for the start is bounded like the
// wait for any worker, and PortAudio, not started yet, is not stopped under it. A recording
// that waited for the list ends cancelled.
TEST_F(studio_audio, shut_down_gives_up_on_a_listing_that_blocks) {
    tirov_test::slow_capture slow(m_files.path(), tirov_test::fixture("speech16.raw"),
                                  boost::chrono::milliseconds(0), listing_wait);
    m_devices.reset(new alsa_test_devices(slow.pipe_path(), slow.open_signal_path()));
    m_audio.reset(new audio_session(audio_session::no_wait));
    ASSERT_TRUE(wait_until([&slow] { return slow.opens_begun() == 1; }));
    const recording_function::ptr recorded = recording_function::make();
    studio s;
    s.threaded_start_record(0, recorded, tirov::function::ptr(), vad_options(1, 2, 10, true));

    const boost::chrono::steady_clock::time_point before = boost::chrono::steady_clock::now();
    EXPECT_FALSE(m_audio->end());
    const boost::chrono::steady_clock::duration took = boost::chrono::steady_clock::now() - before;
    if (tirov_test::timing_bounds_hold) {
        EXPECT_LT(took, PF::shutdownWaitLimit + boost::chrono::seconds(2))
            << boost::chrono::duration_cast<boost::chrono::milliseconds>(took).count() << " ms";
    }
    ASSERT_TRUE(recorded->wait_for_calls(1, report_limit));
    EXPECT_EQ(recorded->calls().at(0), (PF::VariantList{false, text_of("AUDIO_ACTION_CANCELLED")}));

    // The device answers at last: the start ends with PortAudio running, which the global
    // de-initialisation the shut-down left out then stops.
    slow.release_listing();
    EXPECT_TRUE(tirov::audio::audio_start::wait(boost::chrono::steady_clock::now() + report_limit));
    EXPECT_TRUE(wait_until([] { return tirov::audio::worker_registry::count() == 0; }));
    EXPECT_TRUE(tirov::audio::portaudio_system::running());
    tirov::audio::studio::deinitialize();
    EXPECT_FALSE(tirov::audio::portaudio_system::running());
}

TEST_F(studio_audio, lists_the_devices_and_marks_the_chosen_ones) {
    start(tirov_test::speech());
    studio s;
    const std::pair<int, int> chosen = studio::choose_device();
    // The system's default device serves both directions.
    const int system_default = alsa_test_devices::device_index(alsa_test_devices::default_name);
    ASSERT_GE(system_default, 0);
    EXPECT_EQ(chosen, std::make_pair(system_default, system_default));

    bool saw_input = false;
    bool saw_output = false;
    for (const PF::variant& v : s.get_devices()) {
        const PF::VariantMap record = v.cast<PF::VariantMap>();
        for (const char* key : {"index", "name", "input_channels", "output_channels", "host_api"})
            EXPECT_EQ(record.count(key), 1u) << key;
        const int index = record.at("index").cast<int>();
        // Flags appear only when true.
        if (record.count("choosed_input")) {
            EXPECT_TRUE(record.at("choosed_input").cast<bool>());
            EXPECT_EQ(index, chosen.first);
            saw_input = true;
        }
        if (record.count("choosed_output")) {
            EXPECT_TRUE(record.at("choosed_output").cast<bool>());
            EXPECT_EQ(index, chosen.second);
            saw_output = true;
        }
    }
    EXPECT_TRUE(saw_input);
    EXPECT_TRUE(saw_output);
}

TEST_F(studio_audio, destroying_a_studio_mid_recording_and_mid_playback_is_clean) {
    start(std::vector<short>(block, 0));
    const recording_function::ptr recorded = recording_function::make();
    const recording_function::ptr played_back = recording_function::make();
    {
        studio s;
        s.get_buffer(1)->samples.assign(16000 * 600, 1000);
        s.threaded_start_record(0, recorded, recording_function::make(),
                                vad_options(600, 600, 600, true));
        s.threaded_playback(1, played_back, recording_function::make(), any_map());
        // Both streams are running before the studio goes.
        wait_until([&s] {
            return s.get_record_info(0).at("status") == "1" &&
                   s.get_record_info(1).at("status") == "2";
        });
        ASSERT_EQ(s.get_record_info(0).at("status"), "1");
        ASSERT_EQ(s.get_record_info(1).at("status"), "2");
    }
    // The workers end their actions and still report, once each.
    ASSERT_TRUE(recorded->wait_for_calls(1, report_limit));
    EXPECT_TRUE(recorded->calls().at(0).at(0).cast<bool>());
    ASSERT_TRUE(played_back->wait_for_calls(1, report_limit));
    EXPECT_EQ(played_back->calls().at(0), PF::VariantList{true});
    wait_until([] { return tirov::audio::worker_registry::count() == 0; });
    EXPECT_EQ(recorded->calls().size(), 1u);
    EXPECT_EQ(played_back->calls().size(), 1u);
}
