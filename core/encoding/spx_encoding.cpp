#include "core/encoding/spx_encoding.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>

#include "ScriptingCore/script_error.h"
#include "core/encoding/ogg_stream.h"

namespace tirov {

namespace {

const char* const name = "spx";
const int quality = 8;
const int max_packet_bytes = 200;

// The comment packet: the vendor text and no comments, little-endian lengths.
std::string comment_packet() {
    const std::string vendor = speex_encoder::vendor();
    std::string packet;
    const uint32_t length = static_cast<uint32_t>(vendor.size());
    for (int i = 0; i < 4; ++i) packet += static_cast<char>(length >> (8 * i));
    packet += vendor;
    packet.append(4, '\0');
    return packet;
}

}  // namespace

spx_encoding::spx_encoding(double sample_rate, portaudio::SampleDataFormat sample_format,
                           unsigned long channels, bool interleaved)
    : encoding(sample_rate, sample_format, channels, interleaved),
      m_speex(quality, static_cast<int>(integer_sample_rate(name, INT_MAX))) {
    require_channels(name, 1, 2);
}

void spx_encoding::encode(binary& out, const std::vector<short>& samples) {
    const int rate = static_cast<int>(integer_sample_rate(name, INT_MAX));
    const int channels = static_cast<int>(this->channels());
    const int64_t frame = m_speex.frame_size();
    const int64_t lookahead = m_speex.lookahead();
    const int64_t count = static_cast<int64_t>(samples.size());
    const int64_t total = (count + channels - 1) / channels;  // a partial frame is completed

    m_speex.reset();
    ogg_stream stream(static_cast<int>(std::random_device()() & 0x7FFFFFFF));

    const std::string header = m_speex.header_packet(rate, channels);
    stream.packet(header.data(), static_cast<long>(header.size()), true, false, 0, 0);
    stream.pages(out, true);
    // An empty recording ends with the comments: decoders then give no samples at all.
    const std::string comments = comment_packet();
    stream.packet(comments.data(), static_cast<long>(comments.size()), false, total == 0, 0, 1);
    stream.pages(out, true);
    if (total == 0) return;

    // Frames run on past the end until the encoder's lookahead has been pushed out; each
    // packet's granule position counts the input frames it completes, so decoders drop the
    // delay and the padding.
    std::vector<short> block(static_cast<std::size_t>(frame * channels));
    char packet[max_packet_bytes];
    for (int64_t id = 0;; ++id) {
        check_stop();
        // The frame's samples, silence past the end.
        const int64_t first = std::min(id * frame * channels, count);
        const int64_t n = std::min(count - first, frame * channels);
        const auto from = samples.begin() + first;
        std::fill(std::copy(from, from + n, block.begin()), block.end(), 0);
        const int bytes = m_speex.encode(block.data(), channels, packet, max_packet_bytes);

        const int64_t encoded = (id + 1) * frame - lookahead;
        const bool last = encoded >= total;
        stream.packet(packet, bytes, false, last, std::min(encoded, total), id + 2);
        stream.pages(out, last);
        if (last) break;
    }
}

}  // namespace tirov
