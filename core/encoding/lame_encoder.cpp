/*
 * Wraps LAME's C calls for one stream: the constructor configures it, encode feeds it, flush ends
 * it and tag_frame then fetches the tag. Only the constructor throws; encode and flush hand LAME's
 * negative codes to the caller.
 */
#include "core/encoding/lame_encoder.h"

#include <lame/lame.h>

#include <stdexcept>

namespace tirov {

void lame_encoder::deleter::operator()(lame_global_struct* flags) const { lame_close(flags); }

lame_encoder::lame_encoder(int channels, int sample_rate)
    : m_flags(lame_init()), m_channels(channels) {
    if (!m_flags) throw std::runtime_error("lame_init failed");
    lame_global_flags* f = m_flags.get();
    // lame_init_params comes last because it works from the settings made before it. A throw here
    // still closes LAME, since m_flags is already constructed.
    if (lame_set_num_channels(f, channels) < 0 || lame_set_in_samplerate(f, sample_rate) < 0 ||
        lame_set_out_samplerate(f, sample_rate) < 0 || lame_init_params(f) < 0)
        throw std::runtime_error("lame_init_params failed");
}

int lame_encoder::encode(const short* frames, int frame_count, unsigned char* out, int out_size) {
    // LAME reads the input without changing it, whatever its prototypes say.
    short* pcm = const_cast<short*>(frames);
    // The interleaved call reads two samples a frame and would run past mono input.
    if (m_channels == 1)
        return lame_encode_buffer(m_flags.get(), pcm, nullptr, frame_count, out, out_size);
    return lame_encode_buffer_interleaved(m_flags.get(), pcm, frame_count, out, out_size);
}

int lame_encoder::flush(unsigned char* out, int out_size) {
    return lame_encode_flush(m_flags.get(), out, out_size);
}

std::size_t lame_encoder::tag_frame(unsigned char* out, std::size_t out_size) {
    const std::size_t size = lame_get_lametag_frame(m_flags.get(), out, out_size);
    // For a buffer too small LAME returns the size it needs, not a written length.
    return size <= out_size ? size : 0;
}

}  // namespace tirov
