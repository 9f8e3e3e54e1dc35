/*
 * Feeds a recording to LAME chunk by chunk, appends what comes back, then flushes and puts the tag
 * over the stream's first frame. The constructor makes the first lame_encoder, so bad parameters
 * are refused before any encoding; each later encode call makes a new one.
 */
#include "core/encoding/mp3_encoding.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "ScriptingCore/script_error.h"

namespace tirov {

namespace {
const char* const name = "mp3";
const char* const failure = "failed to encode mp3";
// The rates an MPEG-1, 2 or 2.5 audio stream can state: LAME writes no other.
const unsigned long mpeg_rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
}  // namespace

mp3_encoding::mp3_encoding(double sample_rate, portaudio::SampleDataFormat sample_format,
                           unsigned long channels, bool interleaved)
    : encoding(sample_rate, sample_format, channels, interleaved), m_chunk(4096), m_used(false) {
    require_channels(name, 1, 2);
    make_encoder();
}

unsigned long mp3_encoding::mpeg_rate() const {
    // The limits only narrow the range and the list decides: 44100.7 is cut to 44100 and found,
    // while 22000 is within the limits but refused.
    const unsigned long rate = integer_sample_rate(name, 48000, 8000);
    if (std::find(std::begin(mpeg_rates), std::end(mpeg_rates), rate) == std::end(mpeg_rates))
        refuse_sample_rate(name);
    return rate;
}

void mp3_encoding::make_encoder() {
    const int rate = static_cast<int>(mpeg_rate());
    try {
        m_lame.reset(new lame_encoder(static_cast<int>(channels()), rate));
    } catch (const std::runtime_error&) {
        throw PF::script_error(failure);
    }
}

void mp3_encoding::encode(binary& out, const std::vector<short>& samples) {
    if (m_used) make_encoder();
    // Set before the work, so a call that is stopped or fails half-way also makes the next one
    // start with a new encoder.
    m_used = true;

    // The output may already hold bytes, so the tag's place is counted from here and not from 0.
    const unsigned long start = out.size();
    // For 4096 frames this is 4096 * 5 / 4 + 7200 = 12320 bytes, which also covers the 7200 that
    // flush asks for.
    std::vector<unsigned char> scratch(lame_encoder::output_bound(m_chunk), 0);
    const int room = static_cast<int>(scratch.size());

    for_each_chunk(samples, m_chunk, [&](const short* frames, unsigned long n) {
        const int bytes = m_lame->encode(frames, static_cast<int>(n), scratch.data(), room);
        if (bytes < 0) throw PF::script_error(failure);
        out.push(reinterpret_cast<const char*>(scratch.data()), static_cast<unsigned long>(bytes));
    });

    const int flushed = m_lame->flush(scratch.data(), room);
    if (flushed > 0)
        out.push(reinterpret_cast<const char*>(scratch.data()), static_cast<unsigned long>(flushed));

    // The first frame was reserved for the tag that tells decoders the encoder delay and
    // padding; filling it in lets them restore the recording's exact length.
    const std::size_t tag = m_lame->tag_frame(scratch.data(), scratch.size());
    // The tag replaces bytes this call appended, so at least that many must lie after start.
    if (tag > 0 && out.size() - start >= tag)
        out.write(start, reinterpret_cast<const char*>(scratch.data()), tag, false);
}

}  // namespace tirov
