#include "core/audio/vad.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <stdexcept>
#include <vector>

#include "support/audio_samples.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

using tirov::audio::vad;

namespace {

const double rate = 16000;
const std::size_t block = 1024;  // the studio's default frames per buffer

// Feeds `samples` (then silence, if needed) in blocks until the detector finishes; returns the
// number of blocks fed, or 0 if it never finished within `limit` blocks.
std::size_t feed_until_finished(vad& d, const std::vector<short>& samples,
                                std::size_t block_size = block, std::size_t limit = 1000) {
    std::vector<short> chunk(block_size);
    int level = 0;
    for (std::size_t b = 0; b < limit; ++b) {
        for (std::size_t i = 0; i < block_size; ++i) {
            const std::size_t at = b * block_size + i;
            chunk[i] = at < samples.size() ? samples[at] : 0;
        }
        if (d.process(chunk.data(), block_size, &level)) return b + 1;
    }
    return 0;
}

// Frames of loud white noise (voiced: many crossings, far above the floor) and digital
// silence (unvoiced), one frame per call, so each call's start time is its frame's time.
class frame_feeder {
public:
    explicit frame_feeder(vad& d) : m_vad(d), m_rng(7), m_noise(-10000, 10000) {}
    // Returns true when the detector finished.
    bool feed(bool loud, int frames) {
        std::vector<short> frame(vad::frame_size);
        int level = 0;
        for (int f = 0; f < frames; ++f) {
            for (short& s : frame) s = loud ? static_cast<short>(m_noise(m_rng)) : 0;
            if (m_vad.process(frame.data(), frame.size(), &level)) return true;
        }
        return false;
    }

private:
    vad& m_vad;
    std::mt19937 m_rng;
    std::uniform_int_distribution<int> m_noise;
};

}  // namespace

TEST(vad, valid_args_accepts_only_workable_limits) {
    struct args_case {
        double gap, wait, max;
        bool valid;
    };
    const args_case cases[] = {
        {1.0, 2.0, 3.0, true}, {3, 3, 3, true},   {0, 2, 3, false},  {1, 4, 3, false},
        {1, 2, 601, false},    {1, 2, 600, true}, {-1, 2, 3, false}, {4, 2, 3, false},
    };
    for (const args_case& c : cases)
        EXPECT_EQ(vad::valid_args(c.gap, c.wait, c.max), c.valid)
            << c.gap << " " << c.wait << " " << c.max;
}

TEST(vad, abs_short_and_frame_features) {
    EXPECT_EQ(vad::abs_short(SHRT_MIN), 32767);
    EXPECT_EQ(vad::abs_short(-5), 5);
    EXPECT_EQ(vad::abs_short(7), 7);

    // Three sign changes in 160 samples at 16000 Hz are 300 crossings per second; two are 200.
    std::vector<short> frame(160, 1000);
    for (std::size_t i = 40; i < 80; ++i) frame[i] = -1000;
    std::size_t square = 0, cross = 0;
    EXPECT_EQ(vad::calculate(frame.data(), frame.size(), rate, &square, &cross), 200u);
    EXPECT_EQ(cross, 200u);
    EXPECT_EQ(square, 1000000u);
    for (std::size_t i = 120; i < 160; ++i) frame[i] = 0;  // zero counts as not positive
    EXPECT_EQ(vad::calculate(frame.data(), frame.size(), rate, &square, &cross), 300u);

    // Each term is divided before adding: 160 samples of 12 give 144 each, 160 of 3 give 0.
    std::vector<short> small(160, 3);
    vad::calculate(small.data(), small.size(), rate, &square, &cross);
    EXPECT_EQ(square, 0u);
    EXPECT_EQ(vad::calculate(small.data(), 0, rate, &square, &cross), 0u);
}

TEST(vad, speech_fixture_ends_by_gap_with_the_speech_inside_the_clip_range) {
    const std::vector<short> speech = tirov_test::speech();
    vad d(rate, 1.0, 2.0, 10.0, true);
    const std::size_t blocks = feed_until_finished(d, speech);
    ASSERT_GT(blocks, 0u);
    EXPECT_EQ(d.get_status(), vad::finished);
    // The gap limit: finished more than `gap` after the silence began, and the end is where it
    // began.
    EXPECT_GT(d.get_total_length() - d.get_end(), 1.0);
    EXPECT_LT(d.get_total_length() - d.get_end(), 1.0 + 2 * 0.064);
    EXPECT_LT(d.get_total_length(), 10.0);

    // Onset 1.000 s and offset 3.389 s (sox silence, 1% threshold).
    const std::pair<std::uint64_t, std::uint64_t> range = d.get_clip_range();
    EXPECT_LE(range.first, 16000u);
    EXPECT_GE(range.first, 15000u);
    EXPECT_GE(range.second, static_cast<std::uint64_t>(3.389 * rate));
    EXPECT_LE(range.second, static_cast<std::uint64_t>(3.8 * rate));
    EXPECT_GE(d.get_begin(), 0.9);
    EXPECT_LT(d.get_begin(), 1.2);

    // Speech, then pauses between words, then the final silence.
    const std::string stats = d.get_statistics();
    ASSERT_FALSE(stats.empty());
    EXPECT_EQ(stats.front(), '_');
    EXPECT_EQ(stats.back(), '_');
    EXPECT_EQ(stats.compare(0, 7, "_1.024|"), 0) << stats;
}

TEST(vad, silence_ends_by_wait_with_everything_kept) {
    // The fixture's leading second is the noise floor alone; repeated, it never becomes speech.
    const std::vector<short> speech = tirov_test::speech();
    std::vector<short> noise;
    for (int i = 0; i < 4; ++i) noise.insert(noise.end(), speech.begin(), speech.begin() + 15000);
    vad d(rate, 1.0, 2.0, 3.0, true);
    // 32 blocks of 0.064 s bring the total to 2.048 > 2.0.
    EXPECT_EQ(feed_until_finished(d, noise), 32u);
    EXPECT_EQ(d.get_status(), vad::finished);
    EXPECT_DOUBLE_EQ(d.get_end(), 2.048);
    EXPECT_EQ(d.get_begin(), 0);
    EXPECT_EQ(d.get_statistics(), "");
    EXPECT_EQ(d.get_clip_range(), std::make_pair(std::uint64_t(0), std::uint64_t(32768)));
}

TEST(vad, endless_speech_ends_by_max) {
    // The spoken part alone, looped: no pause is longer than the gap.
    const std::vector<short> speech = tirov_test::speech();
    std::vector<short> looped;
    for (int i = 0; i < 4; ++i)
        looped.insert(looped.end(), speech.begin() + 16000, speech.begin() + 54000);
    vad d(rate, 1.0, 2.0, 3.0, true);
    // 47 blocks bring the total to 3.008 > 3.0, whatever the state.
    EXPECT_EQ(feed_until_finished(d, looped), 47u);
    EXPECT_EQ(d.get_status(), vad::finished);
    EXPECT_NEAR(d.get_end(), 3.008, 1e-9);
    EXPECT_LT(d.get_begin(), 0.2);
    EXPECT_EQ(d.get_clip_range().second, 48128u);
}

TEST(vad, weighted_history_needs_six_voiced_frames_and_thirteen_unvoiced) {
    vad d(rate, 1.0, 20.0, 30.0, true);
    frame_feeder feed(d);
    // The preprocessor's overlapping window delays its output by about one frame, so a burst
    // is judged one frame later than it is fed.
    ASSERT_FALSE(feed.feed(false, 50));
    ASSERT_FALSE(feed.feed(true, 5));  // score 4.546: not yet speech
    ASSERT_FALSE(feed.feed(false, 1));
    EXPECT_EQ(d.get_status(), vad::waiting);
    ASSERT_FALSE(feed.feed(false, 30));
    EXPECT_EQ(d.get_status(), vad::waiting);
    ASSERT_FALSE(feed.feed(true, 6));  // score 5.329
    ASSERT_FALSE(feed.feed(false, 1));
    EXPECT_EQ(d.get_status(), vad::speaking);
    ASSERT_FALSE(feed.feed(true, 30));

    // After a full history of voiced frames, the 13th unvoiced frame starts the silence.
    const double speech_end = d.get_total_length();
    ASSERT_FALSE(feed.feed(false, 12));
    EXPECT_EQ(d.get_status(), vad::speaking);
    ASSERT_FALSE(feed.feed(false, 2));
    EXPECT_EQ(d.get_status(), vad::silence_after_speech);

    // Speech resumes, then a silence longer than the gap ends it where that silence began.
    ASSERT_FALSE(feed.feed(true, 30));
    EXPECT_EQ(d.get_status(), vad::speaking);
    const double second_end = d.get_total_length();
    EXPECT_TRUE(feed.feed(false, 200));
    EXPECT_EQ(d.get_status(), vad::finished);
    EXPECT_NEAR(d.get_end(), second_end + 0.13, 0.015);
    EXPECT_NEAR(d.get_total_length() - d.get_end(), 1.0, 0.015);

    // Event times are the start of the call that noticed them: one frame per call here.
    const std::string stats = d.get_statistics();
    double start = 0, silence = 0, again = 0, last_silence = 0;
    ASSERT_EQ(
        std::sscanf(stats.c_str(), "_%lf||%lf_%lf||%lf_", &start, &silence, &again, &last_silence),
        4)
        << stats;
    EXPECT_NEAR(start, 0.86 + 0.06, 0.015);  // the sixth frame of the burst at 0.86 s
    EXPECT_NEAR(silence, speech_end + 0.12, 0.015);
    EXPECT_NEAR(last_silence, d.get_end(), 1e-6);
    EXPECT_LT(again, second_end);
}

TEST(vad, dc_offset_sums_do_not_overflow) {
    // One block whose sum exceeds 32 bits: its mean is still the sample value.
    vad d(rate, 1.0, 2.0, 3.0, false);
    std::vector<short> loud(100000, 32767);
    int level = 0;
    d.process(loud.data(), loud.size(), &level);
    EXPECT_EQ(level, 100);
    EXPECT_EQ(vad::dcoffset_training().get(), 32767);
    std::vector<short> low(100000, SHRT_MIN);
    d.process(low.data(), low.size(), &level);
    EXPECT_EQ(level, 100);
    EXPECT_EQ(vad::dcoffset_training().get(), 0);  // (32767 - 32768) / 2 truncated

    vad::average_training<int> wide(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(wide.update(INT_MAX), INT_MAX);
    wide.update(1);
    wide.update(2);
    EXPECT_EQ(wide.update(-6), -1);  // the oldest dropped out; truncated toward zero
    vad::average_training<int> none(0);
    EXPECT_EQ(none.update(5), 0);  // keeps nothing: no offset
}

TEST(vad, the_dc_mean_is_the_mean_of_the_ring_however_long_it_runs) {
    // The trainer keeps a running sum; after many wrap-arounds of the ring it must still give
    // exactly the truncated mean of the values held, with extreme values among them.
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX), small(-40, 40);
    for (std::size_t capacity : {std::size_t(1), std::size_t(3), std::size_t(300)}) {
        vad::average_training<int> trainer(capacity);
        std::deque<int> held;
        for (int i = 0; i < 5000; ++i) {
            const int v = i % 7 == 0 ? any(gen) : small(gen);
            held.push_back(v);
            if (held.size() > capacity) held.pop_front();
            std::int64_t sum = 0;
            for (int x : held) sum += x;
            const int mean = static_cast<int>(sum / static_cast<std::int64_t>(held.size()));
            ASSERT_EQ(trainer.update(v), mean) << "capacity " << capacity << ", update " << i;
        }
    }
}

TEST(vad, short_empty_and_quiet_blocks) {
    struct block_case {
        std::size_t samples;
        double max;
        bool finished;
    };
    // Fewer than 160 samples make no frame, but the max limit still applies; an empty block
    // finishes the detector without an end.
    const block_case cases[] = {{100, 3.0, false}, {100, 0.001, true}, {0, 3.0, true}};
    for (const block_case& c : cases) {
        vad d(rate, 0.0005, 0.0005, c.max, false);
        std::vector<short> samples(c.samples, 327);
        int level = -1;
        EXPECT_EQ(d.process(samples.data(), samples.size(), &level), c.finished) << c.samples;
        EXPECT_EQ(level, 0) << c.samples;  // 327 × 100 / 32767 truncates to 0
        EXPECT_EQ(d.get_status(), c.finished ? vad::finished : vad::waiting);
        EXPECT_EQ(d.get_end(), c.samples && c.finished ? d.get_total_length() : 0.0);
    }
}

TEST(vad, runs_without_a_preprocessor) {
    // No SpeexDSP state for a rate below 1 Hz: frames are judged unprocessed.
    vad d(0.5, 1.0, 2.0, 3.0, true);
    EXPECT_FALSE(d.has_preprocessor());
    const std::vector<short> speech = tirov_test::speech();
    int level = 0;
    EXPECT_TRUE(d.process(speech.data(), 1024, &level));  // 2048 s of "audio": past max
    EXPECT_EQ(d.get_status(), vad::finished);
    EXPECT_FALSE(tirov::audio::speex_preprocessor(160, 0).valid());
}

TEST(vad, the_loudest_frame_is_handed_on_shrunk) {
    EXPECT_EQ(vad::max_average_square_training().get(), 0u);
    EXPECT_DOUBLE_EQ(vad::max_average_square_training().shrink, 0.7);
    {
        vad d(rate, 1.0, 2.0, 10.0, false);
        feed_until_finished(d, tirov_test::speech());
    }
    const unsigned long first = vad::max_average_square_training().get();
    EXPECT_GT(first, 1000000u);  // a loud frame × 0.7
    {
        vad d(rate, 1.0, 2.0, 10.0, false);  // seeded with `first`, hears only silence
        std::vector<short> silence(3200, 0);
        int level = 0;
        d.process(silence.data(), silence.size(), &level);
    }
    EXPECT_EQ(vad::max_average_square_training().get(), static_cast<unsigned long>(first * 0.7));
}

TEST(vad, developer_test_preprocesses_whole_frames_from_the_temporary_folder) {
    tirov_test::temp_dir folder;
    setenv("TMPDIR", folder.path().c_str(), 1);
    vad::test();  // no input file: logged, nothing written
    EXPECT_THROW(tirov_test::read_file(folder.file("tirov_vad_test_out.raw")), std::runtime_error);

    const std::vector<short> speech = tirov_test::speech();
    tirov_test::write_samples(folder.file("tirov_vad_test_in.raw"),
                              std::vector<int16_t>(speech.begin(), speech.begin() + 1000));
    vad::test();
    const std::vector<int16_t> out =
        tirov_test::read_samples(folder.file("tirov_vad_test_out.raw"));
    EXPECT_EQ(out.size(), 960u);  // six whole frames; the last 40 samples are dropped
    unsetenv("TMPDIR");
}
