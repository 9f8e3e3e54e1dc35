// With the detector settings of audio_conf/tirov.conf.
#include <gtest/gtest.h>

#include <vector>

#include "core/audio/audio_buffer.h"
#include "core/audio/audio_input.h"
#include "core/audio/vad.h"
#include "support/audio_samples.h"

using tirov::audio::audio_buffer;
using tirov::audio::vad;

namespace {

boost::shared_ptr<vad> detector_of(const audio_buffer& b) {
    // The cast to a reference throws std::bad_cast for any other kind of input strategy, so a
    // wrong one fails the test here instead of giving a null pointer. Both tests call this only
    // after prepare_record.
    return dynamic_cast<tirov::audio::audio_input&>(*b.input_strategy).get_detector();
}

std::vector<short> speech_fixture() {
    std::vector<short> samples = tirov_test::speech();
    // Appends 48000 zeros, 3 s at 16000 Hz, so the configured 0.5 s gap can run out before the
    // samples do.
    samples.resize(samples.size() + 3 * 16000, 0);
    return samples;
}

}  // namespace

TEST(vad_config, configuration_gives_the_option_defaults) {
    struct option_case {
        const char* name;
        tirov::common::any_map options;
        double gap, wait, max;
    };
    tirov::common::any_map given;
    given["vad_gap"] = 0.8;
    given["vad_wait"] = 3;  // an int: the configured 1.5 holds
    const option_case cases[] = {
        {"configured", tirov::common::any_map(), 0.5, 1.5, 4.0},
        {"given", given, 0.8, 1.5, 4.0},
    };
    for (const option_case& c : cases) {
        audio_buffer b;
        b.prepare_record(16000, c.options);
        EXPECT_EQ(detector_of(b)->get_gap(), c.gap) << c.name;
        EXPECT_EQ(detector_of(b)->get_wait(), c.wait) << c.name;
        EXPECT_EQ(detector_of(b)->get_max(), c.max) << c.name;
    }
}

TEST(vad_config, configured_statistics_and_clipping_with_a_dc_trainer_that_keeps_nothing) {
    EXPECT_EQ(vad::dcoffset_training().values.capacity(), 0u);
    EXPECT_DOUBLE_EQ(vad::max_average_square_training().shrink, 0.5);

    const std::vector<short> speech = speech_fixture();
    audio_buffer b;
    b.prepare_record(16000, tirov::common::any_map());
    int result = 0;
    std::size_t fed = 0;
    // Stops at the first nonzero result or when less than a whole block is left, so the callback
    // never reads past the end of the vector.
    for (; result == 0 && fed + 1024 <= speech.size(); fed += 1024) {
        const short* channels[1] = {&speech[fed]};
        result = b.record_callback(channels, nullptr, 1024, nullptr, 0);
    }
    ASSERT_EQ(result, 1);
    // Still 0 after all those blocks: a trainer with no capacity holds no value to average.
    EXPECT_EQ(vad::dcoffset_training().get(), 0);
    EXPECT_EQ(detector_of(b)->get_status(), vad::finished);
    EXPECT_GT(detector_of(b)->get_begin(), 0.9);  // speech found: the gap ended it
    EXPECT_FALSE(b.get_vad_statistics().empty());
    const std::size_t recorded = b.samples.size();
    b.clip();  // "vad_clip" from the configuration
    EXPECT_LT(b.samples.size(), recorded);
    // The speech lasts from about 1.0 s to 3.389 s, roughly 38000 samples, so clipping must leave
    // more than 32000.
    EXPECT_GT(b.samples.size(), 2 * 16000u);
}
