#pragma once

#include <portaudiocpp/SampleDataFormat.hxx>

#include <algorithm>
#include <boost/shared_ptr.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/binary/binary.h"
#include "core/encoding/encoding_stopped.h"

namespace tirov {

// Turns a recording into the bytes of one file format. An encoder is made for one job (the
// encoder factory makes it) and dropped afterwards.
//
// The samples are signed 16-bit, `channels` channels interleaved frame by frame; the channel
// count an encoder is given is the channel count of the samples it will encode, which is what
// its headers state.
class encoding {
public:
    typedef boost::shared_ptr<encoding> ptr;

    encoding(double sample_rate, portaudio::SampleDataFormat sample_format, unsigned long channels,
             bool interleaved);
    virtual ~encoding();
    encoding(const encoding&) = delete;
    encoding& operator=(const encoding&) = delete;

    // Appends the encoded samples to out; never clears it. The encoders that take time (Speex,
    // Opus, MP3, IMA ADPCM) ask the stop request before each block of samples and throw
    // encoding_stopped when it is set.
    virtual void encode(binary& out, const std::vector<short>& samples) = 0;
    // The stop request of the next encodings.
    void stop_when(stop_request stop) { m_stop = std::move(stop); }

    double sample_rate() const { return m_sample_rate; }
    portaudio::SampleDataFormat sample_format() const { return m_sample_format; }
    unsigned long channels() const { return m_channels; }
    bool interleaved() const { return m_interleaved; }

    // Bits per sample of the stream's sample format (16 for an unknown one).
    int sample_bits() const;

protected:
    // The sample rate without its fraction; throws PF::script_error unless it is lowest to
    // highest.
    unsigned long integer_sample_rate(const char* encoding_name,
                                      unsigned long highest = 0xFFFFFFFFUL,
                                      unsigned long lowest = 1) const;
    // Throws PF::script_error "unsupported sample rate <rate> for <encoding_name>".
    [[noreturn]] void refuse_sample_rate(const char* encoding_name) const;
    // Throws PF::script_error unless the channel count is first to last.
    void require_channels(const char* encoding_name, unsigned long first,
                          unsigned long last) const;

    // Appends the samples' bytes, little-endian, as they lie in the array.
    static void append_samples(binary& out, const std::vector<short>& samples);

    // Throws encoding_stopped when the stop request is set.
    void check_stop() const { tirov::check_stop(m_stop); }
    const stop_request& stop() const { return m_stop; }

    // Calls chunk(const short* frames, unsigned long frame_count) over the samples in pieces of
    // at most max_frames frames, asking the stop request before each; a last, partial frame is
    // completed with silence.
    template <class Chunk>
    void for_each_chunk(const std::vector<short>& samples, unsigned long max_frames,
                        Chunk chunk) const;

private:
    double m_sample_rate;
    portaudio::SampleDataFormat m_sample_format;
    unsigned long m_channels;
    bool m_interleaved;  // read by no encoder
    stop_request m_stop;
};

template <class Chunk>
void encoding::for_each_chunk(const std::vector<short>& samples, unsigned long max_frames,
                              Chunk chunk) const {
    const unsigned long whole = samples.size() / m_channels;
    for (unsigned long done = 0; done < whole;) {
        const unsigned long n = std::min(max_frames, whole - done);
        check_stop();
        chunk(samples.data() + done * m_channels, n);
        done += n;
    }
    const unsigned long rest = samples.size() - whole * m_channels;
    if (rest > 0) {
        std::vector<short> last(m_channels, 0);
        std::copy(samples.end() - static_cast<long>(rest), samples.end(), last.begin());
        chunk(last.data(), 1UL);
    }
}

}  // namespace tirov
