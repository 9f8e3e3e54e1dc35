#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// Timing shared by the benchmarks of calls that take nanoseconds.
namespace bench {

// Median nanoseconds per call over `batches` batches of `calls` calls of work(): one batch is
// long enough for the clock, and the median leaves out the batches the machine disturbed.
template <class Work>
double median_ns(int batches, int calls, Work work) {
    typedef std::chrono::steady_clock clock_type;
    std::vector<double> per_call;
    per_call.reserve(batches);
    for (int b = 0; b < batches; ++b) {
        const clock_type::time_point start = clock_type::now();
        for (int i = 0; i < calls; ++i) work();
        const std::chrono::duration<double, std::nano> took = clock_type::now() - start;
        per_call.push_back(took.count() / calls);
    }
    std::nth_element(per_call.begin(), per_call.begin() + batches / 2, per_call.end());
    return per_call[batches / 2];
}

}  // namespace bench
