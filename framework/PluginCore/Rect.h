#pragma once

#include <cstdint>

namespace PF {

// A rectangle in the browser's coordinates: bottom is top plus height, right is left plus width.
struct Rect {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
};

}  // namespace PF
