/*
 * Wraps libogg's stream state: packet queues data inside libogg, and pages moves finished pages to
 * the output. Nothing reaches the output until pages is called, and a page still filling stays
 * behind unless flush is set.
 */
#include "core/encoding/ogg_stream.h"

#include <ogg/ogg.h>

#include <stdexcept>

namespace tirov {

// Ties ogg_stream_clear to a successful init: when init fails the constructor throws and the
// destructor does not run.
struct ogg_stream::state {
    explicit state(int serial) {
        if (ogg_stream_init(&stream, serial) != 0) throw std::runtime_error("ogg_stream_init failed");
    }
    ~state() { ogg_stream_clear(&stream); }
    state(const state&) = delete;
    state& operator=(const state&) = delete;

    ogg_stream_state stream;
};

ogg_stream::ogg_stream(int serial) : m_state(new state(serial)) {}

ogg_stream::~ogg_stream() {}

void ogg_stream::packet(const char* data, long bytes, bool first, bool last,
                        int64_t granule_position, int64_t packet_number) {
    ogg_packet p;
    // libogg copies the body and never writes through this pointer.
    p.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(data));
    p.bytes = bytes;
    p.b_o_s = first ? 1 : 0;
    p.e_o_s = last ? 1 : 0;
    p.granulepos = granule_position;
    p.packetno = packet_number;
    if (ogg_stream_packetin(&m_state->stream, &p) != 0)
        throw std::runtime_error("ogg_stream_packetin failed");
}

void ogg_stream::pages(binary& out, bool flush) {
    ogg_page page;
    // Both calls return 0 once they have no page to give, which ends the loop.
    while ((flush ? ogg_stream_flush(&m_state->stream, &page)
                  : ogg_stream_pageout(&m_state->stream, &page)) != 0) {
        // The page points into libogg's own buffers, which later calls on the stream may reuse, so
        // it is copied out at once.
        out.push(reinterpret_cast<const char*>(page.header), static_cast<unsigned long>(page.header_len));
        out.push(reinterpret_cast<const char*>(page.body), static_cast<unsigned long>(page.body_len));
    }
}

}  // namespace tirov
