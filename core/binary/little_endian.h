#pragma once

#include <cstdint>

namespace tirov {

// Little-endian integers in file headers and containers, whatever the processor's order.
inline void put16(void* to, uint32_t v) {
    unsigned char* p = static_cast<unsigned char*>(to);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void put32(void* to, uint32_t v) {
    unsigned char* p = static_cast<unsigned char*>(to);
    put16(p, v);
    put16(p + 2, v >> 16);
}

}  // namespace tirov
