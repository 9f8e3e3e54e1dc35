#include "core/encoding/opus_file_encoder.h"

#include <opus/opusenc.h>

#include <stdexcept>
#include <string>

namespace tirov {

void opus_file_encoder::comments_deleter::operator()(OggOpusComments* comments) const {
    ope_comments_destroy(comments);
}

void opus_file_encoder::encoder_deleter::operator()(OggOpusEnc* encoder) const {
    ope_encoder_destroy(encoder);
}

opus_file_encoder::opus_file_encoder(binary& out, int sample_rate, int channels,
                                     int mapping_family)
    : m_out(out), m_out_failed(false), m_comments(ope_comments_create()) {
    if (!m_comments) throw std::runtime_error("ope_comments_create failed");
    OpusEncCallbacks callbacks = {&opus_file_encoder::on_write, &opus_file_encoder::on_close};
    int error = OPE_OK;
    m_encoder.reset(ope_encoder_create_callbacks(&callbacks, this, m_comments.get(), sample_rate,
                                                 channels, mapping_family, &error));
    if (!m_encoder) check(error == OPE_OK ? OPE_INTERNAL_ERROR : error, "create");
    // libopusenc's own default frame duration, set explicitly: the encoder otherwise reads its
    // frame-size field uninitialised when it drains.
    check(ope_encoder_ctl(m_encoder.get(), OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_20_MS)),
          "frame duration");
}

opus_file_encoder::~opus_file_encoder() {}

void opus_file_encoder::write(const short* frames, int frame_count) {
    check(ope_encoder_write(m_encoder.get(), frames, frame_count), "write");
}

void opus_file_encoder::drain() {
    // libopusenc marks where the stream ends, and starts it, only when samples are written: an
    // encoder that was given none would drain from an unset end (reading it uninitialised, and
    // aborting at 48 kHz). An empty write sets both and adds nothing.
    const short none = 0;
    write(&none, 0);
    check(ope_encoder_drain(m_encoder.get()), "drain");
}

// Runs inside libopusenc: nothing may be thrown through it.
int opus_file_encoder::on_write(void* user_data, const unsigned char* data, int length) {
    opus_file_encoder* self = static_cast<opus_file_encoder*>(user_data);
    try {
        self->m_out.push(reinterpret_cast<const char*>(data), static_cast<unsigned long>(length));
        return 0;
    } catch (...) {
        self->m_out_failed = true;
        return 1;
    }
}

int opus_file_encoder::on_close(void*) { return 0; }

void opus_file_encoder::check(int error, const char* what) const {
    if (m_out_failed) throw std::runtime_error("opus: out of memory");
    if (error != OPE_OK)
        throw std::runtime_error(std::string("opus ") + what + ": " + ope_strerror(error));
}

}  // namespace tirov
