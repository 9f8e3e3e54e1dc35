#pragma once

namespace tirov_test {

// ThreadSanitizer makes every memory access several times slower, so a bound on wall-clock time
// says nothing about the code in that build; the other builds check such bounds.
#if defined(__SANITIZE_THREAD__)
constexpr bool timing_bounds_hold = false;
#else
constexpr bool timing_bounds_hold = true;
#endif

}  // namespace tirov_test
