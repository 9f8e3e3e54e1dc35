#pragma once

#include <memory>

#include "core/binary/binary.h"

struct OggOpusEnc;
struct OggOpusComments;

namespace tirov {

// Owns one libopusenc encoder writing an Ogg Opus file into a byte buffer as it goes: the only
// place that calls libopusenc.
class opus_file_encoder {
public:
    // Writes to out, which must outlive the encoder. Throws std::runtime_error with
    // libopusenc's text when it refuses the parameters.
    opus_file_encoder(binary& out, int sample_rate, int channels, int mapping_family);
    ~opus_file_encoder();
    opus_file_encoder(const opus_file_encoder&) = delete;
    opus_file_encoder& operator=(const opus_file_encoder&) = delete;

    // Encodes frame_count interleaved frames. Throws std::runtime_error on failure.
    void write(const short* frames, int frame_count);
    // Encodes what is buffered and writes the end of the stream. Throws on failure.
    void drain();

private:
    static int on_write(void* user_data, const unsigned char* data, int length);
    static int on_close(void* user_data);
    void check(int error, const char* what) const;

    struct comments_deleter {
        void operator()(OggOpusComments* comments) const;
    };
    struct encoder_deleter {
        void operator()(OggOpusEnc* encoder) const;
    };
    binary& m_out;
    bool m_out_failed;
    std::unique_ptr<OggOpusComments, comments_deleter> m_comments;
    std::unique_ptr<OggOpusEnc, encoder_deleter> m_encoder;
};

}  // namespace tirov
