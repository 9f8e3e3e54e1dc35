#pragma once

#include <gtest/gtest.h>

#include "core/studio/studio.h"

namespace tirov_test {

// The audio values a studio takes where the configuration gives none it can use.
inline void expect_built_in_defaults(const tirov::audio::studio& s) {
    EXPECT_EQ(s.get_buffer_count(), 1u);
    EXPECT_EQ(s.get_max_buffer_count(), 10u);
    EXPECT_EQ(s.get_sample_rate(), 16000.0);
    EXPECT_EQ(s.get_frames_per_buffer(), 1024u);
    EXPECT_EQ(s.get_channels(), 1u);
    EXPECT_EQ(s.get_sample_format(), portaudio::INT16);
    EXPECT_FALSE(s.get_interleaved());
    EXPECT_EQ(s.get_upload_timeout(), 60u);
}

}  // namespace tirov_test
