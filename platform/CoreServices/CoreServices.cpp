/*
 * Reads the system's monotonic clock as microseconds and splits the 64-bit count into two 32-bit
 * halves for the caller.
 */
#include "CoreServices/CoreServices.h"

#include <time.h>

void Microseconds(UnsignedWide* microTickCount) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t micros =
        static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
    microTickCount->lo = static_cast<uint32_t>(micros);
    microTickCount->hi = static_cast<uint32_t>(micros >> 32);
}
