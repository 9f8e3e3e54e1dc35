#pragma once

// The few CoreServices calls the plug-in makes, with the same roles on this platform.

#include <stdint.h>

// An unsigned 64-bit count in two halves, in the byte order of this (little-endian) platform.
struct UnsignedWide {
    uint32_t lo;
    uint32_t hi;
};

// Microseconds since the system started (a monotonic clock: it never goes back). Any thread.
void Microseconds(UnsignedWide* microTickCount);
