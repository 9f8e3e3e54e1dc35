/*
 * Checks a stream's sample rate, block size and channel count against fixed bounds and words the
 * refusals. A check returns nothing for an accepted value; otherwise it returns a refusal that
 * keeps the parameter and its value, from which the caller takes either the script error or the
 * localised callback text. No state is kept between calls.
 */
#include "core/audio/stream_limits.h"

#include <boost/format.hpp>

#include "core/common/report.h"

namespace tirov {
namespace audio {

const double stream_limits::lowest_rate = 1.0;
const double stream_limits::highest_rate = 768000.0;
const unsigned long stream_limits::max_frames_per_buffer = 65536;
const unsigned long stream_limits::max_channels = 64;

// Rates print with the default six significant digits: 768000 appears in full, while a refused
// 1000000 reads 1e+06.
std::string stream_limits::refusal::script_error() const {
    if (m_which == sample_rate)
        return (boost::format("sample_rate %1% refused: streams take %2% to %3% Hz") % m_rate %
                lowest_rate % highest_rate)
            .str();
    if (m_which == frames_per_buffer)
        return (boost::format("frames_per_buffer %1% refused: streams take 0 to %2% frames") %
                m_count % max_frames_per_buffer)
            .str();
    return (boost::format("channels %1% refused: streams take 1 to %2% channels") % m_count %
            max_channels)
        .str();
}

std::string stream_limits::refusal::callback_text() const {
    if (m_which == sample_rate) return message_text("AUDIO_INVALID_SAMPLE_RATE", m_rate);
    if (m_which == frames_per_buffer)
        return message_text("AUDIO_INVALID_FRAMES_PER_BUFFER", m_count);
    return message_text("AUDIO_INVALID_CHANNELS", m_count);
}

boost::optional<stream_limits::refusal> stream_limits::check_rate(double rate) {
    if (rate >= lowest_rate && rate <= highest_rate) return boost::none;  // NaN fails both
    return refusal(sample_rate, rate, 0);
}

boost::optional<stream_limits::refusal> stream_limits::check_frames_per_buffer(
    unsigned long frames) {
    // Zero passes. A negative number converted to unsigned long on its way here arrives as a huge
    // value and is refused.
    if (frames <= max_frames_per_buffer) return boost::none;
    return refusal(frames_per_buffer, 0, frames);
}

boost::optional<stream_limits::refusal> stream_limits::check_channels(unsigned long count) {
    if (count >= 1 && count <= max_channels) return boost::none;
    return refusal(channels, 0, count);
}

boost::optional<stream_limits::refusal> stream_limits::check(double rate, unsigned long frames,
                                                             unsigned long count) {
    // Stops at the first refusal: a rate of 0 with 100 channels reports only the rate.
    if (auto refused = check_rate(rate)) return refused;
    if (auto refused = check_frames_per_buffer(frames)) return refused;
    return check_channels(count);
}

}  // namespace audio
}  // namespace tirov
