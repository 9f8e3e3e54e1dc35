#pragma once

#include <cstdint>
#include <memory>

#include "core/binary/binary.h"

namespace tirov {

// Owns one Ogg logical stream: the only place that calls libogg.
class ogg_stream {
public:
    explicit ogg_stream(int serial);
    ~ogg_stream();
    ogg_stream(const ogg_stream&) = delete;
    ogg_stream& operator=(const ogg_stream&) = delete;

    // Adds one packet (libogg copies it).
    void packet(const char* data, long bytes, bool first, bool last, int64_t granule_position,
                int64_t packet_number);
    // Appends the completed pages to out; with flush also the page in progress, so the next
    // packet starts a new page.
    void pages(binary& out, bool flush);

private:
    struct state;
    std::unique_ptr<state> m_state;
};

}  // namespace tirov
