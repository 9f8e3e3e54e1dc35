/*
 * Feeds a buffer's samples to the audio thread block by block, from a position that on_playback
 * advances under the buffer's mutex and that prepare and abort reset without taking it.
 */
#include "core/audio/audio_output.h"

#include <algorithm>
#include <boost/format.hpp>
#include <boost/thread/locks.hpp>

#include "core/audio/audio_buffer.h"
#include "core/audio/vad.h"
#include "core/util/log.h"

namespace tirov {
namespace audio {

audio_output::audio_output() : m_position(0) {}

void audio_output::prepare(audio_buffer*, double, const common::any_map&) {
    m_position = 0;
}

void audio_output::abort(audio_buffer*) {
    m_position = 0;
}

int audio_output::on_playback(audio_buffer* buffer, short* out, unsigned long frames) {
    boost::mutex::scoped_lock lock(buffer->mutex);
    const std::uint64_t size = buffer->samples.size();
    // Also catches an empty buffer, or one trimmed to below the position, where the unsigned
    // subtraction that follows would wrap.
    if (m_position >= size && frames > 0) {
        m_position = 0;
        std::fill(out, out + frames, short(0));
        return 1;
    }

    // The last samples, fewer than a block, are played padded with silence.
    const std::uint64_t count = std::min<std::uint64_t>(frames, size - m_position);
    const short* from = buffer->samples.data() + m_position;
    std::copy(from, from + count, out);
    // With 1000 samples and blocks of 256, the fourth call copies 232, adds 24 zeros and returns
    // 0; the fifth completes.
    std::fill(out + count, out + frames, short(0));

    int peak = 0;
    for (std::uint64_t i = 0; i < count; ++i) peak = std::max<int>(peak, vad::abs_short(from[i]));
    // Integer division rounds down: a peak of 16384 gives 50.
    const int level = peak * 100 / 32767;
    TIROV_LOG_TRACE(boost::format("put %1% frames at volumn %2%") % frames % level);

    const function::ptr callback = buffer->get_volumn_callback();
    if (callback) callback->invoke_async(PF::VariantList{PF::variant(level)});
    m_position += count;
    return 0;
}

}  // namespace audio
}  // namespace tirov
