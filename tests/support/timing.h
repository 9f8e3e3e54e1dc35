#pragma once

namespace tirov_test {

// ThreadSanitizer makes every memory access several times slower, so a bound on wall-clock time
// says nothing about the code in that build; the other builds check such bounds. Page tests are
// told the same by tirov_add_page_test (TIROV_TIMING_BOUNDS_HOLD in cmake/TirovTesting.cmake).
#if defined(__SANITIZE_THREAD__)
constexpr bool timing_bounds_hold = false;
#else
constexpr bool timing_bounds_hold = true;
#endif

}  // namespace tirov_test
