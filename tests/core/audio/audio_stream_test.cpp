// Recording and playback through real PortAudio streams on the ALSA test devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/chrono.hpp>
#include <boost/make_shared.hpp>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <portaudiocpp/AutoSystem.hxx>
#include <portaudiocpp/Exception.hxx>
#include <sstream>
#include <thread>
#include <vector>

#include "core/audio/audio_buffer.h"
#include "core/audio/audio_input.h"
#include "core/audio/buffer_stream.h"
#include "support/alsa_test_devices.h"
#include "support/audio_samples.h"
#include "support/command.h"
#include "support/recording_function.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/vad_options.h"

using tirov::audio::audio_buffer;
using tirov::audio::buffer_stream;
using tirov::audio::vad;
using tirov::common::any_map;
using tirov_test::alsa_test_devices;
using tirov_test::recording_function;
using tirov_test::vad_options;
using tirov_test::wait_until;

namespace {

const double rate = 16000;
const unsigned long block = 1024;
const buffer_stream::format mono16k = {rate, block, 1};

void write_raw(const std::string& path, const std::vector<short>& samples) {
    tirov_test::write_samples(path, std::vector<int16_t>(samples.begin(), samples.end()));
}

boost::shared_ptr<vad> detector_of(const audio_buffer& b) {
    return dynamic_cast<tirov::audio::audio_input&>(*b.input_strategy).get_detector();
}

// What the studio's workers do around a stream: prepare, open, start, mark busy, wait for
// the end, mark idle. `during` runs once the stream has started.
template <typename During>
void run_stream(const audio_buffer::ptr& b, buffer_stream::direction which, int device,
                const any_map& opts, const tirov::function::ptr& levels, During during) {
    {
        boost::mutex::scoped_lock lock(b->mutex);
        b->set_volumn_callback(levels);
        if (which == buffer_stream::record)
            b->prepare_record(rate, opts);
        else
            b->prepare_playback(rate, opts);
    }
    buffer_stream stream(b, which, device, mono16k);
    {
        boost::mutex::scoped_lock lock(b->mutex);
        stream.start();
        b->status = which == buffer_stream::record ? tirov::audio::status_recording
                                                   : tirov::audio::status_playing;
    }
    during();
    ASSERT_TRUE(wait_until([&stream] { return !stream.is_active(); }, boost::chrono::seconds(30)))
        << "the stream never ended";
    boost::mutex::scoped_lock lock(b->mutex);
    b->status = tirov::audio::status_idle;
}

void run_stream(const audio_buffer::ptr& b, buffer_stream::direction which, int device,
                const any_map& opts, const tirov::function::ptr& levels) {
    run_stream(b, which, device, opts, levels, [] {});
}

// Seconds into the file where `sox silence` (1% threshold, 10 ms) finds sound, from the start
// or, reversed, from the end.
double sox_edge(const std::string& raw, bool from_end) {
    const std::string format = "-t raw -r 16000 -c 1 -b 16 -e signed-integer ";
    const std::string trimmed = raw + ".edge.raw";
    const tirov_test::command_result r =
        tirov_test::run_command("sox " + format + tirov_test::shell_quote(raw) + " " + format +
                                tirov_test::shell_quote(trimmed) + (from_end ? " reverse" : "") +
                                " silence 1 0.01 1%" + (from_end ? " reverse" : ""));
    if (r.exit_code != 0) throw std::runtime_error("sox failed: " + r.output);
    const double total = static_cast<double>(tirov_test::read_samples(raw).size()) / rate;
    const double left = static_cast<double>(tirov_test::read_samples(trimmed).size()) / rate;
    return from_end ? left : total - left;
}

class audio_stream : public ::testing::Test {
protected:
    // ALSA's configuration first, then PortAudio.
    void start(const std::vector<short>& capture) {
        const std::string path = m_files.file("capture.raw");
        write_raw(path, capture);
        m_devices.reset(new alsa_test_devices(path));
        m_system.reset(new portaudio::AutoSystem);
        m_capture = alsa_test_devices::device_index(alsa_test_devices::capture_name);
        m_playback = alsa_test_devices::device_index(alsa_test_devices::playback_name);
        ASSERT_GE(m_capture, 0);
        ASSERT_GE(m_playback, 0);
    }
    void TearDown() override {
        m_system.reset();
        m_devices.reset();
    }

    tirov_test::temp_dir m_files;
    std::unique_ptr<alsa_test_devices> m_devices;
    std::unique_ptr<portaudio::AutoSystem> m_system;
    int m_capture = -1;
    int m_playback = -1;
};

}  // namespace

TEST_F(audio_stream, records_speech_until_the_gap_and_trims_it_to_every_word) {
    const std::vector<short> speech = tirov_test::speech();
    start(speech);
    const audio_buffer::ptr b = boost::make_shared<audio_buffer>();
    const recording_function::ptr levels = recording_function::make();
    run_stream(b, buffer_stream::record, m_capture, vad_options(1.0, 2.0, 10.0, true), levels);

    const boost::shared_ptr<vad> d = detector_of(*b);
    ASSERT_EQ(d->get_status(), vad::finished);
    EXPECT_GT(d->get_total_length() - d->get_end(), 1.0);  // ended by the gap, not by max
    EXPECT_LT(d->get_total_length(), 10.0);

    // The device delivered the file, then silence; one level per block; callback released.
    const std::vector<short> recorded = b->samples;
    ASSERT_EQ(recorded.size() % block, 0u);
    ASSERT_GT(recorded.size(), speech.size());
    EXPECT_TRUE(std::equal(speech.begin(), speech.end(), recorded.begin()));
    EXPECT_EQ(std::count(recorded.begin() + speech.size(), recorded.end(), 0),
              static_cast<long>(recorded.size() - speech.size()));
    EXPECT_EQ(levels->levels().size(), recorded.size() / block);
    EXPECT_FALSE(b->get_volumn_callback());

    // Every word kept: nothing outside the clip range is louder than the leading silence.
    const std::pair<std::uint64_t, std::uint64_t> range = d->get_clip_range();
    const auto peak = [](std::vector<short>::const_iterator from,
                         std::vector<short>::const_iterator to) {
        int p = 0;
        for (; from != to; ++from) p = std::max<int>(p, vad::abs_short(*from));
        return p;
    };
    const int floor = peak(recorded.begin(), recorded.begin() + 14000);  // the first 0.875 s
    EXPECT_LE(peak(recorded.begin(), recorded.begin() + range.first), floor);
    EXPECT_LE(peak(recorded.begin() + range.second, recorded.end()), floor);

    b->clip();
    ASSERT_EQ(b->samples.size(), range.second - range.first);
    EXPECT_TRUE(std::equal(b->samples.begin(), b->samples.end(), recorded.begin() + range.first));

    // sox as the judge of where the speech is.
    const std::string raw = m_files.file("speech.raw");
    write_raw(raw, speech);
    const double onset = sox_edge(raw, false);
    const double offset = sox_edge(raw, true);
    EXPECT_LE(static_cast<double>(range.first) / rate, onset);
    EXPECT_GE(static_cast<double>(range.second) / rate, offset);
    std::ostringstream figures;
    figures << "speech onset " << onset << " s, offset " << offset << " s (sox silence 1%); clip "
            << static_cast<double>(range.first) / rate << " - "
            << static_cast<double>(range.second) / rate << " s; detector begin " << d->get_begin()
            << " s, end " << d->get_end() << " s, ended at " << d->get_total_length()
            << " s; statistics \"" << d->get_statistics() << "\"";
    std::cout << figures.str() << std::endl;
    RecordProperty("figures", figures.str());
}

TEST_F(audio_stream, the_limits_end_silence_and_endless_speech) {
    const std::vector<short> speech = tirov_test::speech();
    // The noise floor alone, and the spoken part alone looped (no pause longer than the gap).
    std::vector<short> noise(speech.begin(), speech.begin() + 15000);
    std::vector<short> endless;
    for (int i = 0; i < 3; ++i)
        endless.insert(endless.end(), speech.begin() + 16000, speech.begin() + 54000);

    struct limit_case {
        const char* name;
        std::vector<short> capture;
        any_map options;
        std::size_t blocks;  // recorded when the detector finished
        double end;
        bool speech_found;
    };
    const limit_case cases[] = {
        {"silence ends by wait", noise, any_map(), 32, 2.048, false},
        {"endless speech ends by max", endless, any_map(), 47, 3.008, true},
        // The defaults end the fixture's 1 s lead-in and 2.4 s of speech by max as well.
        {"fixture with the defaults", speech, any_map(), 47, 3.008, true},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a new process's worth of devices: one file, one PortAudio session.
        m_system.reset();
        m_devices.reset();
        start(c.capture);
        const audio_buffer::ptr b = boost::make_shared<audio_buffer>();
        run_stream(b, buffer_stream::record, m_capture, c.options, tirov::function::ptr());
        const boost::shared_ptr<vad> d = detector_of(*b);
        EXPECT_EQ(d->get_status(), vad::finished);
        EXPECT_EQ(b->samples.size(), c.blocks * block);
        EXPECT_NEAR(d->get_end(), c.end, 1e-9);
        EXPECT_EQ(d->get_begin() > 0, c.speech_found);
        b->clip();  // "vad_clip" is off by default
        EXPECT_EQ(b->samples.size(), c.blocks * block);
    }
}

TEST_F(audio_stream, a_stop_request_ends_the_recording_and_keeps_the_speech_when_clipping) {
    const std::vector<short> speech = tirov_test::speech();
    std::vector<short> endless;
    for (int i = 0; i < 10; ++i)
        endless.insert(endless.end(), speech.begin() + 16000, speech.begin() + 54000);
    start(endless);
    const audio_buffer::ptr b = boost::make_shared<audio_buffer>();
    const recording_function::ptr levels = recording_function::make();
    run_stream(b, buffer_stream::record, m_capture, vad_options(600, 600, 600, true), levels, [&] {
        for (;;) {
            {
                boost::mutex::scoped_lock lock(b->mutex);
                if (b->samples.size() >= 20 * block) {
                    b->stop_request = true;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(b->status, tirov::audio::status_idle);
    EXPECT_FALSE(b->get_volumn_callback());
    EXPECT_NE(detector_of(*b)->get_status(), vad::finished);
    const std::size_t recorded = b->samples.size();
    EXPECT_GE(recorded, 20 * block);
    EXPECT_EQ(levels->levels().size(), recorded / block);
    b->clip();  // from the start of speech to the end, not an empty recording
    EXPECT_GT(b->samples.size(), recorded - 4 * block);
}

TEST_F(audio_stream, plays_the_whole_buffer_with_the_last_block_padded) {
    const std::vector<short> speech = tirov_test::speech();  // 68 blocks and 597 samples
    start(std::vector<short>(block, 0));
    const audio_buffer::ptr b = boost::make_shared<audio_buffer>();
    b->samples = speech;
    const recording_function::ptr levels = recording_function::make();
    run_stream(b, buffer_stream::playback, m_playback, any_map(), levels);
    m_system.reset();  // closes the device: the file is complete

    const std::vector<int16_t> played = tirov_test::read_samples(m_devices->played_path());
    ASSERT_GE(played.size(), speech.size());
    // The buffer appears whole; anything around it is silence.
    const auto first = std::find_if(played.begin(), played.end(), [](int16_t s) { return s; });
    ASSERT_NE(first, played.end());
    const std::size_t lead = static_cast<std::size_t>(first - played.begin());
    const std::size_t first_nonzero =
        std::find_if(speech.begin(), speech.end(), [](short s) { return s; }) - speech.begin();
    ASSERT_GE(lead, first_nonzero);
    const std::size_t start_at = lead - first_nonzero;
    ASSERT_LE(start_at + speech.size(), played.size());
    EXPECT_TRUE(std::equal(speech.begin(), speech.end(), played.begin() + start_at));
    EXPECT_EQ(std::count(played.begin() + start_at + speech.size(), played.end(), 0),
              static_cast<long>(played.size() - start_at - speech.size()));
    EXPECT_EQ(levels->levels().size(), speech.size() / block + 1);
    EXPECT_FALSE(b->get_volumn_callback());
}

// A stream given up while it runs (its start came back after the worker stopped waiting, or its
// close hangs): once detach() has returned, its callback never touches the buffer again, which
// the next action owns, and the stream ends without it.
TEST_F(audio_stream, a_detached_stream_leaves_the_buffer_alone) {
    start(std::vector<short>(600 * block, 1000));  // endless, as far as the test goes
    for (const buffer_stream::direction which : {buffer_stream::record, buffer_stream::playback}) {
        const bool recording = which == buffer_stream::record;
        SCOPED_TRACE(recording ? "record" : "playback");
        const audio_buffer::ptr b = boost::make_shared<audio_buffer>();
        // The test devices run far faster than real time: the third block's callback holds the
        // audio thread a while, so that the stream is still running when the test detaches it.
        std::atomic<int> heard_so_far{0};
        const recording_function::ptr levels =
            recording_function::make([&heard_so_far](const PF::VariantList&) {
                if (++heard_so_far == 3)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            });
        {
            boost::mutex::scoped_lock lock(b->mutex);
            b->set_volumn_callback(levels);
            if (recording) {
                b->prepare_record(rate, vad_options(600, 600, 600, false));
            } else {
                b->samples.assign(600 * block, 1000);
                b->prepare_playback(rate, any_map());
            }
            b->status = recording ? tirov::audio::status_recording : tirov::audio::status_playing;
        }
        buffer_stream stream(b, which, recording ? m_capture : m_playback, mono16k);
        stream.start();
        ASSERT_TRUE(wait_until([&levels] { return levels->calls().size() >= 3; }));

        stream.detach();  // waits for the callback that is running
        const std::size_t heard = levels->calls().size();
        std::size_t samples = 0;
        {
            boost::mutex::scoped_lock lock(b->mutex);
            samples = b->samples.size();
        }
        // A callback that still ran would end the action it took for its own.
        b->stop_request = true;
        EXPECT_TRUE(wait_until([&stream] { return !stream.is_active(); }));
        EXPECT_FALSE(wait_until([&levels, heard] { return levels->calls().size() > heard; },
                                boost::chrono::milliseconds(300)));
        boost::mutex::scoped_lock lock(b->mutex);
        EXPECT_EQ(b->samples.size(), samples);
        EXPECT_EQ(b->status,
                  recording ? tirov::audio::status_recording : tirov::audio::status_playing);
        EXPECT_TRUE(b->get_volumn_callback());
    }
}

TEST(audio_stream_failures, streams_that_portaudio_refuses_throw) {
    tirov_test::temp_dir files;
    const std::string capture = files.file("capture.raw");
    write_raw(capture, std::vector<short>(block, 0));
    struct refused_case {
        const char* name;
        bool devices;
        int device;  // -2: the capture device
        int channels;
    };
    const refused_case cases[] = {
        {"no device index", true, -1, 1},
        {"index past the devices", true, 99, 1},
        {"no channels", true, -2, 0},
        {"machine without devices", false, 0, 1},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<alsa_test_devices> devices(c.devices ? new alsa_test_devices(capture)
                                                             : new alsa_test_devices());
        portaudio::AutoSystem system;
        if (!c.devices) {
            EXPECT_EQ(Pa_GetDeviceCount(), 0);
            EXPECT_EQ(alsa_test_devices::device_index(alsa_test_devices::capture_name), -1);
        }
        const int device = c.device == -2
                               ? alsa_test_devices::device_index(alsa_test_devices::capture_name)
                               : c.device;
        const audio_buffer::ptr b = boost::make_shared<audio_buffer>();
        const buffer_stream::format format = {rate, block, c.channels};
        EXPECT_THROW(buffer_stream(b, buffer_stream::record, device, format),
                     portaudio::PaException);
        EXPECT_THROW(buffer_stream(b, buffer_stream::playback, device, format),
                     portaudio::PaException);
        EXPECT_EQ(b.use_count(), 1);  // nothing kept the buffer
    }
}
