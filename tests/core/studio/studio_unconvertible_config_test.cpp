#include <gtest/gtest.h>

#include "built_in_defaults.h"
#include "core/studio/studio.h"

using tirov::audio::studio;

// The configuration gives every audio key of the studio a value that does not convert to its
// type ("-1" for a count among them) or, for the sample format, "uint8", which names no format
// exactly: each key takes its built-in default.

namespace {

TEST(studio_unconvertible_config, every_key_takes_its_default) {
    const studio s;
    tirov_test::expect_built_in_defaults(s);
}

}  // namespace
