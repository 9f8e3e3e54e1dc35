#pragma once

#include "core/common/any_map.h"

namespace tirov_test {

// The detector's options as a page passes them with a recording.
inline tirov::common::any_map vad_options(double gap, double wait, double max, bool clip,
                                          bool statistic = true) {
    tirov::common::any_map o;
    o["vad_gap"] = gap;
    o["vad_wait"] = wait;
    o["vad_max"] = max;
    o["vad_clip"] = clip;
    o["vad_statistic"] = statistic;
    return o;
}

}  // namespace tirov_test
