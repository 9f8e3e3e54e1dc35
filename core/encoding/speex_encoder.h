#pragma once

#include <memory>
#include <string>

namespace tirov {

// Owns one Speex narrowband encoder state and its bit-packing state: the only place that calls
// Speex.
class speex_encoder {
public:
    // An encoder at `quality` (0 to 10) for input at `sample_rate` Hz. Throws
    // std::runtime_error when Speex cannot make one.
    speex_encoder(int quality, int sample_rate);
    ~speex_encoder();
    speex_encoder(const speex_encoder&) = delete;
    speex_encoder& operator=(const speex_encoder&) = delete;

    int frame_size() const { return m_frame_size; }  // frames per encoded frame
    int lookahead() const { return m_lookahead; }    // encoder delay in frames

    // Back to the state of a new encoder.
    void reset();
    // Encodes one frame of frame_size() frames of 1 or 2 interleaved channels (stereo is
    // folded into the first frame_size() samples in place) and writes its packed bits, with a
    // terminator, to packet; returns the bytes written.
    int encode(short* frame, int channels, char* packet, int packet_size);

    // The Ogg Speex header packet of a stream from this encoder.
    std::string header_packet(int sample_rate, int channels) const;
    // "Encoded with Speex <version>"
    static std::string vendor();

private:
    struct state;
    std::unique_ptr<state> m_state;
    int m_frame_size;
    int m_lookahead;
};

}  // namespace tirov
