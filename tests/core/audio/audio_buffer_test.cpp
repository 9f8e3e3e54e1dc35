/*
 * Feeds audio_buffer by hand, calling its PortAudio callbacks directly, so no device, stream or
 * audio thread is involved. Recording goes from prepare_record through record_block, one block at
 * a time, until the callback returns nonzero; clip() then trims the samples to the range the
 * detector found. Playback goes from prepare_playback through play_block until the callback
 * reports completion. A completing callback also drops the level callback, so a test that starts
 * another round has to set it again. Detector results are read through detector_of, which reaches
 * into the buffer's input strategy.
 */
#include "core/audio/audio_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <string>
#include <vector>

#include "core/audio/audio_input.h"
#include "support/audio_samples.h"
#include "support/recording_function.h"
#include "support/vad_options.h"

using tirov::audio::audio_buffer;
using tirov::audio::vad;
using tirov::common::any_map;
using tirov_test::recording_function;
using tirov_test::vad_options;

namespace {

const double rate = 16000;
// At 16000 samples per second one block lasts 1024 / 16000 = 0.064 s. The block counts expected
// below depend on this pair of values.
const unsigned long block = 1024;

// The fixture followed by 3 s of digital silence, as the capture device delivers it.
std::vector<short> speech_fixture() {
    std::vector<short> samples = tirov_test::speech();
    // The tail has to outlast the detector's gap, so that a recording with a gap of 1 s ends
    // inside the fixture. Comparisons with the fixture then never read past its end.
    samples.resize(samples.size() + 3 * 16000, 0);
    return samples;
}

// The callbacks as PortAudio calls them on a non-interleaved mono stream.
int record_block(audio_buffer& b, const short* data, unsigned long frames) {
    // For non-interleaved audio PortAudio passes an array of channel pointers, not the samples
    // themselves, hence an array with one entry for mono.
    const short* channels[1] = {data};
    return b.record_callback(channels, nullptr, frames, nullptr, 0);
}
int play_block(audio_buffer& b, short* out, unsigned long frames) {
    short* channels[1] = {out};
    return b.playback_callback(nullptr, channels, frames, nullptr, 0);
}

boost::shared_ptr<vad> detector_of(const audio_buffer& b) {
    // The cast to a reference throws std::bad_cast if the strategy is not an audio_input. The
    // returned pointer shares ownership, so a detector held by a test outlives a later
    // prepare_record; it is null before the first one.
    return dynamic_cast<tirov::audio::audio_input&>(*b.input_strategy).get_detector();
}

// Records `samples` block by block until the strategy completes; returns the blocks fed.
std::size_t record(audio_buffer& b, const std::vector<short>& samples, std::vector<int>* results) {
    std::vector<short> chunk(block, 0);
    for (std::size_t n = 0;; ++n) {
        for (std::size_t i = 0; i < block; ++i) {
            const std::size_t at = n * block + i;
            // Past the end of the input the block is filled with zeros, so a short input goes on
            // as silence.
            chunk[i] = at < samples.size() ? samples[at] : 0;
        }
        const int result = record_block(b, chunk.data(), block);
        if (results) results->push_back(result);
        // The completing block counts too, hence n + 1. The bound gives up after 2002 blocks,
        // about 128 s of audio, so a detector that never finishes fails the test instead of
        // hanging it.
        if (result != 0 || n > 2000) return n + 1;
    }
}

std::vector<short> ramp(std::size_t n) {
    std::vector<short> v(n);
    // Starting at 1 makes the sample at index i equal to i + 1 and leaves no zeros, so a zero in
    // played output can only be padding or silence.
    std::iota(v.begin(), v.end(), short(1));
    return v;
}

}  // namespace

TEST(any_map, any_cast_takes_only_the_exact_type) {
    any_map m;
    m["double"] = 1.5;
    m["int"] = 2;
    m["bool"] = true;
    // The key is present but holds no value, which must give the default just as a missing key
    // does.
    m["empty"] = boost::any();
    m["text"] = std::string("x");
    EXPECT_EQ(tirov::common::any_cast<double>(m, "double", 7.0), 1.5);
    EXPECT_EQ(tirov::common::any_cast<double>(m, "int", 7.0), 7.0);  // no conversion
    EXPECT_EQ(tirov::common::any_cast<double>(m, "empty", 7.0), 7.0);
    EXPECT_EQ(tirov::common::any_cast<double>(m, "missing", 7.0), 7.0);
    EXPECT_EQ(tirov::common::any_cast<bool>(m, "bool", false), true);
    EXPECT_EQ(tirov::common::any_cast<bool>(m, "int", false), false);
    EXPECT_EQ(tirov::common::any_cast<std::string>(m, "text", "d"), "x");
}

TEST(audio_buffer, clip_samples_keeps_the_range_or_leaves_the_front) {
    struct clip_case {
        unsigned long begin, end;
        short first;
        std::size_t count;
    };
    const clip_case cases[] = {
        {10, 5, 1, 5},    // end first: 0..4 stay, nothing left after begin
        {0, 30, 1, 20},   // nothing to do
        {25, 30, 1, 20},  // begin beyond the samples: the front stays
        {5, 15, 6, 10},  {0, 0, 0, 0},
    };
    for (const clip_case& c : cases) {
        audio_buffer b;
        b.samples = ramp(20);
        b.clip_samples(c.begin, c.end);
        ASSERT_EQ(b.samples.size(), c.count) << c.begin << "-" << c.end;
        // front() on an empty vector is undefined, so the row that expects no samples is checked
        // by size alone.
        if (c.count) {
            EXPECT_EQ(b.samples.front(), c.first) << c.begin << "-" << c.end;
        }
    }
}

TEST(audio_buffer, a_new_buffer_is_idle_and_empty) {
    audio_buffer b;
    EXPECT_EQ(b.status, tirov::audio::status_idle);
    EXPECT_FALSE(b.stop_request);
    EXPECT_TRUE(b.samples.empty());
    EXPECT_FALSE(b.get_volumn_callback());
    EXPECT_EQ(b.get_vad_statistics(), "");
    EXPECT_FALSE(detector_of(b));
    b.clip();  // no detector yet: nothing happens
    EXPECT_TRUE(b.samples.empty());
}

TEST(audio_buffer, prepare_record_reads_detector_options_of_the_exact_type_only) {
    audio_buffer b;
    b.samples = ramp(10);
    any_map o;
    o["vad_gap"] = 2;  // an int: ignored, the default 1.0 holds
    o["vad_wait"] = 0.5;
    o["vad_max"] = 4.0;
    // Preparing also discards the ten samples left from before, so a new recording never appends
    // to an old one.
    b.prepare_record(rate, o);
    EXPECT_TRUE(b.samples.empty());
    boost::shared_ptr<vad> d = detector_of(b);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->get_gap(), 1.0);
    EXPECT_EQ(d->get_wait(), 0.5);
    EXPECT_EQ(d->get_max(), 4.0);

    // Limits that fail validation are logged and used all the same.
    b.prepare_record(rate, vad_options(0, 2, 3, false));
    EXPECT_EQ(detector_of(b)->get_gap(), 0.0);
    // d still holds the first detector, so its address cannot be reused and the inequality proves
    // that a new one was made.
    EXPECT_NE(detector_of(b), d);
}

TEST(audio_buffer, recording_appends_reports_levels_and_completes_when_the_detector_finishes) {
    const std::vector<short> speech = speech_fixture();
    audio_buffer b;
    b.prepare_record(rate, vad_options(1.0, 2.0, 10.0, true));
    const recording_function::ptr levels = recording_function::make();
    b.set_volumn_callback(levels);

    std::vector<int> results;
    const std::size_t blocks = record(b, speech, &results);
    ASSERT_EQ(results.back(), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), 0), static_cast<long>(blocks - 1));
    // The block on which the detector finishes is appended as well, so the size is a whole number
    // of blocks.
    EXPECT_EQ(b.samples.size(), blocks * block);
    EXPECT_TRUE(std::equal(b.samples.begin(), b.samples.end(), speech.begin()));

    // One level per block, the completing one included, each an int from 0 to 100; loud in
    // the speech, silent in the noise floor.
    const std::vector<int> reported = levels->levels();
    ASSERT_EQ(reported.size(), blocks);
    EXPECT_EQ(reported.front(), 0);
    EXPECT_GT(*std::max_element(reported.begin(), reported.end()), 50);
    EXPECT_LE(*std::max_element(reported.begin(), reported.end()), 100);
    EXPECT_FALSE(b.get_volumn_callback());  // reset by the completing block

    // Trimmed to the speech: from just before the onset (1.000 s) to where the final
    // silence began.
    const std::pair<std::uint64_t, std::uint64_t> range = detector_of(b)->get_clip_range();
    b.clip();
    // The range is half-open: its second value is the index after the last sample kept, so the
    // difference is the length.
    ASSERT_EQ(b.samples.size(), range.second - range.first);
    EXPECT_TRUE(std::equal(b.samples.begin(), b.samples.end(), speech.begin() + range.first));
    EXPECT_EQ(b.get_vad_statistics(), detector_of(b)->get_statistics());
    EXPECT_FALSE(b.get_vad_statistics().empty());
}

TEST(audio_buffer, clip_keeps_what_the_recording_needs) {
    const std::vector<short> speech = speech_fixture();
    struct clip_case {
        const char* name;
        bool vad_clip;
        std::size_t blocks;  // fed before the recording ends (0: until the detector ends it)
        std::size_t first, count;
    };
    const clip_case cases[] = {
        // Without "vad_clip" nothing is trimmed.
        {"no clip", false, 0, 0, 71 * block},
        // Stopped in the middle of speech: from the onset to the end, not an empty recording.
        {"stopped in speech", true, 32, 16000, 32 * block - 16000},
        // Stopped before any speech: everything.
        {"stopped before speech", true, 10, 0, 10 * block},
    };
    for (const clip_case& c : cases) {
        audio_buffer b;
        b.prepare_record(rate, vad_options(1.0, 2.0, 10.0, c.vad_clip));
        if (c.blocks) {
            for (std::size_t n = 0; n < c.blocks; ++n)
                ASSERT_EQ(record_block(b, &speech[n * block], block), 0) << c.name;
            b.stop_request = true;
            // This block only delivers the stop request and is not appended, which is why the
            // expected counts use c.blocks and not one more.
            ASSERT_EQ(record_block(b, &speech[c.blocks * block], block), 1) << c.name;
        } else {
            record(b, speech, nullptr);
        }
        b.clip();
        ASSERT_EQ(b.samples.size(), c.count) << c.name;
        EXPECT_TRUE(std::equal(b.samples.begin(), b.samples.end(), speech.begin() + c.first))
            << c.name;
    }

    // Ended by the `wait` limit: the whole recording up to the detector's end stays.
    audio_buffer b;
    b.prepare_record(rate, vad_options(1.0, 0.5, 3.0, true));
    // 15000 samples end before the onset at 16000, so the detector hears no speech and only the
    // wait limit can end the recording. Seven blocks would be 0.448 s, still under the limit of
    // 0.5 s.
    const std::vector<short> noise(speech.begin(), speech.begin() + 15000);
    EXPECT_EQ(record(b, noise, nullptr), 8u);  // 8 × 0.064 s > 0.5 s
    b.clip();
    EXPECT_EQ(b.samples.size(), 8 * block);
}

TEST(audio_buffer, stream_callbacks_complete_on_stop_missing_blocks_and_failures) {
    const std::vector<short> chunk(block, 100);
    struct complete_case {
        const char* name;
        // A lambda without captures converts to a plain function pointer, so each row can carry
        // its own setup. It runs after prepare_record and after the status is set, as the last
        // change before the callback.
        void (*arrange)(audio_buffer&, recording_function&);
        bool null_block;
        unsigned long frames;
    };
    const complete_case cases[] = {
        {"stop request", [](audio_buffer& b, recording_function&) { b.stop_request = true; }, false,
         block},
        {"no input block", [](audio_buffer&, recording_function&) {}, true, block},
        {"zero frames", [](audio_buffer&, recording_function&) {}, false, 0},
        {"level callback throws", [](audio_buffer&, recording_function& f) { f.fail_from_now(); },
         false, block},
    };
    for (const complete_case& c : cases) {
        audio_buffer b;
        b.prepare_record(rate, vad_options(1.0, 2.0, 3.0, false));
        const recording_function::ptr levels = recording_function::make();
        b.set_volumn_callback(levels);
        b.status = tirov::audio::status_recording;
        c.arrange(b, *levels);
        const int result = c.null_block ? b.record_callback(nullptr, nullptr, block, nullptr, 0)
                                        : record_block(b, chunk.data(), c.frames);
        EXPECT_EQ(result, paComplete) << c.name;
        EXPECT_FALSE(b.get_volumn_callback()) << c.name;
        EXPECT_TRUE(levels->calls().empty()) << c.name;
    }

    // A stop request: the block is not looked at and the buffer is idle at once.
    audio_buffer b;
    b.prepare_record(rate, vad_options(1.0, 2.0, 3.0, false));
    b.status = tirov::audio::status_recording;
    b.stop_request = true;
    EXPECT_EQ(record_block(b, chunk.data(), block), paComplete);
    EXPECT_EQ(b.status, tirov::audio::status_idle);
    EXPECT_TRUE(b.samples.empty());

    // stop_request is still set from the recording above, so playback completes at once although
    // 5000 samples are waiting.
    b.status = tirov::audio::status_playing;
    b.samples = ramp(5000);
    // The 77s make sure that the zeros found afterwards were written by the callback and were not
    // there already.
    std::vector<short> out(block, 77);
    EXPECT_EQ(play_block(b, out.data(), block), paComplete);
    EXPECT_EQ(b.status, tirov::audio::status_idle);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), static_cast<long>(block));  // silence
    b.stop_request = false;
    // With the stop request cleared, the missing output block is the reason left for completing,
    // and the callback must not write through the null pointer.
    EXPECT_EQ(b.playback_callback(nullptr, nullptr, block, nullptr, 0), paComplete);
}

TEST(audio_buffer, playback_plays_every_sample_and_pads_the_last_block) {
    struct play_case {
        std::size_t samples;
        std::size_t blocks_played;  // blocks before the completing one
    };
    const unsigned long frames = 4;
    // With four frames per block, 10 samples play as 4, 4 and 2 plus two zeros. That padded third
    // block still returns paContinue; only the fourth call, with nothing left to play, completes.
    // Likewise 8 samples fill two blocks and the third call completes, while an empty buffer
    // completes on the first.
    const play_case cases[] = {{0, 0}, {8, 2}, {10, 3}, {3, 1}};
    for (const play_case& c : cases) {
        audio_buffer b;
        b.samples = ramp(c.samples);
        const recording_function::ptr levels = recording_function::make();
        for (int round = 0; round < 2; ++round) {  // completion rewinds: the same twice
            // Completion released the callback in the previous round, so it is set again here.
            b.set_volumn_callback(levels);
            b.prepare_playback(rate, any_map());
            std::vector<short> played;
            std::vector<short> out(frames);
            int result = 0;
            std::size_t calls = 0;
            while ((result = play_block(b, out.data(), frames)) == paContinue && calls < 100) {
                played.insert(played.end(), out.begin(), out.end());
                ++calls;
            }
            EXPECT_EQ(calls, c.blocks_played) << c.samples;
            // out still holds the previous block when the completing call comes, so that call has
            // to overwrite it with silence.
            EXPECT_EQ(std::count(out.begin(), out.end(), 0), static_cast<long>(frames));
            std::vector<short> expected = b.samples;
            expected.resize(c.blocks_played * frames, 0);
            EXPECT_EQ(played, expected) << c.samples;
            EXPECT_FALSE(b.get_volumn_callback());
        }
        // Levels are reported for blocks that carry samples, padded ones included, but not for the
        // completing one: 10 samples give 3 per round, 6 over both rounds.
        EXPECT_EQ(levels->calls().size(), 2 * c.blocks_played) << c.samples;
    }
}

TEST(audio_buffer, playback_level_is_the_block_peak_in_percent) {
    struct level_case {
        short sample;
        int level;
    };
    // The levels match peak * 100 / 32767 with the fraction cut off: 327 gives 0.998 and so 0, 328
    // gives 1.001 and so 1. SHRT_MIN is the edge case, as its magnitude 32768 does not fit in a
    // short.
    const level_case cases[] = {{SHRT_MIN, 100}, {32767, 100}, {327, 0}, {328, 1}, {-16384, 50}};
    for (const level_case& c : cases) {
        audio_buffer b;
        // The other samples are 5, which is far below one percent, so the level comes from the
        // sample at index 3 alone.
        b.samples.assign(8, 5);
        b.samples[3] = c.sample;
        const recording_function::ptr levels = recording_function::make();
        b.set_volumn_callback(levels);
        b.prepare_playback(rate, any_map());
        std::vector<short> out(8);
        ASSERT_EQ(play_block(b, out.data(), 8), paContinue);
        EXPECT_EQ(out, b.samples);
        EXPECT_EQ(levels->levels(), std::vector<int>{c.level}) << c.sample;
    }

    // prepare_playback rewinds a playback that was under way.
    audio_buffer b;
    b.samples = ramp(8);
    std::vector<short> out(4);
    // This plays 1 to 4. Without the rewind the next block would start at 5.
    play_block(b, out.data(), 4);
    b.prepare_playback(rate, any_map());
    play_block(b, out.data(), 4);
    EXPECT_EQ(out.front(), 1);
}

TEST(audio_buffer, a_newer_action_supersedes_the_older) {
    audio_buffer b;
    // Both calls are made with the buffer's mutex held. boost::mutex is not recursive, so neither
    // begin_action nor is_current can lock it itself.
    boost::mutex::scoped_lock lock(b.mutex);
    const audio_buffer::action_token first = b.begin_action();
    EXPECT_TRUE(b.is_current(first));
    const audio_buffer::action_token second = b.begin_action();
    EXPECT_FALSE(b.is_current(first));
    EXPECT_TRUE(b.is_current(second));
}

TEST(audio_buffer, statistics_only_when_asked_for) {
    const std::vector<short> speech = speech_fixture();
    audio_buffer b;
    // The last argument turns the statistics off. The detector still runs to its end, so the empty
    // string below does not come from an unfinished recording.
    b.prepare_record(rate, vad_options(1.0, 2.0, 10.0, false, false));
    record(b, speech, nullptr);
    EXPECT_EQ(detector_of(b)->get_status(), vad::finished);
    EXPECT_EQ(b.get_vad_statistics(), "");
}
