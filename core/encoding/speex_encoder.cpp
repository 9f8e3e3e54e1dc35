/*
 * Wraps the Speex narrowband encoder behind a class that turns one block of 16-bit samples into
 * one packet. The constructor sets quality and rate, then reads back the frame size and lookahead
 * that callers need to cut their input and to count the delay. Encoder memory carries over from
 * one encode call to the next, so frames must come in order, with reset between recordings.
 */
#include "core/encoding/speex_encoder.h"

#include <speex/speex.h>
#include <speex/speex_header.h>
#include <speex/speex_stereo.h>

#include <stdexcept>

namespace tirov {

struct speex_encoder::state {
    state() : encoder(speex_encoder_init(&speex_nb_mode)) {
        // Thrown before speex_bits_init, and a constructor that throws gets no destructor call, so
        // the bits are never destroyed uninitialised.
        if (!encoder) throw std::runtime_error("speex_encoder_init failed");
        speex_bits_init(&bits);
    }
    ~state() {
        speex_bits_destroy(&bits);
        speex_encoder_destroy(encoder);
    }
    state(const state&) = delete;
    state& operator=(const state&) = delete;

    void* encoder;
    SpeexBits bits;
};

speex_encoder::speex_encoder(int quality, int sample_rate)
    : m_state(new state), m_frame_size(0), m_lookahead(0) {
    speex_encoder_ctl(m_state->encoder, SPEEX_SET_QUALITY, &quality);
    speex_encoder_ctl(m_state->encoder, SPEEX_SET_SAMPLING_RATE, &sample_rate);
    speex_encoder_ctl(m_state->encoder, SPEEX_GET_FRAME_SIZE, &m_frame_size);
    speex_encoder_ctl(m_state->encoder, SPEEX_GET_LOOKAHEAD, &m_lookahead);
}

// Defined here because unique_ptr can delete state only where that type is complete.
speex_encoder::~speex_encoder() {}

void speex_encoder::reset() {
    speex_encoder_ctl(m_state->encoder, SPEEX_RESET_STATE, nullptr);
    speex_bits_reset(&m_state->bits);
}

int speex_encoder::encode(short* frame, int channels, char* packet, int packet_size) {
    speex_bits_reset(&m_state->bits);
    // Must run before the mono encode: it puts the stereo side information into the bits first and
    // leaves the mono mix in frame. With 160-sample frames, 320 interleaved samples become 160.
    if (channels == 2) speex_encode_stereo_int(frame, m_frame_size, &m_state->bits);
    speex_encode_int(m_state->encoder, frame, &m_state->bits);
    speex_bits_insert_terminator(&m_state->bits);
    return speex_bits_write(&m_state->bits, packet, packet_size);
}

std::string speex_encoder::header_packet(int sample_rate, int channels) const {
    SpeexHeader header;
    speex_init_header(&header, sample_rate, 1, &speex_nb_mode);
    header.nb_channels = channels;
    header.frames_per_packet = 1;
    header.vbr = 0;
    int size = 0;
    // Speex allocates the packet itself, so its own function has to free it, also when building
    // the string throws.
    struct packet_deleter {
        void operator()(char* p) const { speex_header_free(p); }
    };
    const std::unique_ptr<char, packet_deleter> packet(speex_header_to_packet(&header, &size));
    if (!packet) throw std::runtime_error("speex_header_to_packet failed");
    // The explicit size keeps zero bytes inside the binary header from ending the string early.
    return std::string(packet.get(), static_cast<std::size_t>(size));
}

std::string speex_encoder::vendor() {
    const char* version = nullptr;
    speex_lib_ctl(SPEEX_LIB_GET_VERSION_STRING, &version);
    return std::string("Encoded with Speex ") + (version ? version : "");
}

}  // namespace tirov
