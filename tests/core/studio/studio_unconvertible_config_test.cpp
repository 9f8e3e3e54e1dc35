#include <gtest/gtest.h>

#include "core/studio/studio.h"

using tirov::audio::studio;

// The configuration gives every audio key of the studio a value that does not convert to its
// type ("-1" for a count among them) or, for the sample format, "uint8", which names no format
// exactly: each key takes its built-in default.

namespace {

TEST(studio_unconvertible_config, every_key_takes_its_default) {
    const studio s;
    EXPECT_EQ(s.get_buffer_count(), 1u);
    EXPECT_EQ(s.get_max_buffer_count(), 10u);
    EXPECT_EQ(s.get_sample_rate(), 16000.0);
    EXPECT_EQ(s.get_frames_per_buffer(), 1024u);
    EXPECT_EQ(s.get_channels(), 1u);
    EXPECT_EQ(s.get_sample_format(), portaudio::INT16);
    EXPECT_FALSE(s.get_interleaved());
    EXPECT_EQ(s.get_upload_timeout(), 60u);
}

}  // namespace
