#pragma once

#include <cstdio>
#include <string>

namespace tirov_host {

// "0x55d0c3a1b2c0": how messages and the trace name objects, instances and blocks.
inline std::string pointer_text(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

}  // namespace tirov_host
