#pragma once

#include <cstddef>
#include <memory>

struct lame_global_struct;

namespace tirov {

// Owns one LAME encoder: the only place that calls LAME.
class lame_encoder {
public:
    // An encoder for `channels` (1 or 2) interleaved channels at `sample_rate` Hz in and out;
    // every other setting is LAME's default. Throws std::runtime_error when LAME refuses.
    lame_encoder(int channels, int sample_rate);
    lame_encoder(const lame_encoder&) = delete;
    lame_encoder& operator=(const lame_encoder&) = delete;

    // Room the output of encoding `frames` frames can need, by LAME's own bound.
    static std::size_t output_bound(std::size_t frames) { return frames * 5 / 4 + 7200; }

    // Encodes frame_count frames into out; returns the bytes written, negative on failure.
    int encode(const short* frames, int frame_count, unsigned char* out, int out_size);
    // Writes what LAME still holds into out (at least 7200 bytes of room); returns the bytes
    // written, negative on failure.
    int flush(unsigned char* out, int out_size);
    // After flush: the tag frame that belongs in place of the stream's first frame (it tells
    // decoders the exact length); returns its size, 0 when there is none or out is too small.
    std::size_t tag_frame(unsigned char* out, std::size_t out_size);

private:
    struct deleter {
        void operator()(lame_global_struct* flags) const;
    };
    std::unique_ptr<lame_global_struct, deleter> m_flags;
    int m_channels;
};

}  // namespace tirov
