#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "built_in_defaults.h"
#include "core/studio/studio.h"
#include "core/studio/studio_config.h"
#include "support/log_capture.h"

using tirov::audio::studio;
using tirov::audio::studio_config;

// The configuration gives every audio key of the studio and the log's flags a value that does
// not convert to its type ("-1" for a count among them) or, for the sample format, "uint8", which
// names no format exactly: each key takes its built-in default, and the log names each one with
// the value used.

namespace {

TEST(studio_unconvertible_config, every_key_takes_its_default_with_a_warning) {
    const tirov_test::log_capture log(PF::Log::LogLevel_Warn);
    {
        const studio s;
        tirov_test::expect_built_in_defaults(s);
    }
    EXPECT_TRUE(studio_config::log_config());
    EXPECT_TRUE(studio_config::log_devices());
    const std::vector<std::string> warnings = {
        "audio.sample_rate fast is not a value it takes; the default, 16000, is used instead",
        "audio.frames_per_buffer -512 is not a value it takes; the default, 1024, is used instead",
        "audio.channels 2.5 is not a value it takes; the default, 1, is used instead",
        "audio.sample_format uint8 names no sample format; INT16 is used instead",
        "audio.interleaved maybe is not a value it takes; the default, false, is used instead",
        "audio.max_buffer_count ten is not a value it takes; the default, 10, is used instead",
        "audio.buffer_count -1 is not a value it takes; the default, 1, is used instead",
        "audio.upload_timeout -30 is not a value it takes; the default, 60, is used instead",
        "log.logconfig maybe is not a value it takes; the default, true, is used instead",
        "log.logdevice 2 is not a value it takes; the default, true, is used instead",
    };
    const std::vector<std::string> said = log.messages();
    for (const std::string& warning : warnings)
        EXPECT_EQ(std::count(said.begin(), said.end(), warning), 1) << warning;
    EXPECT_EQ(said.size(), warnings.size());
}

}  // namespace
