#include "core/audio/audio_input.h"

#include <algorithm>
#include <boost/format.hpp>
#include <boost/thread/locks.hpp>

#include "core/audio/audio_buffer.h"
#include "core/audio/audio_config.h"
#include "core/util/log.h"

namespace tirov {
namespace audio {

namespace {

// The option when it holds exactly a T, else the configured value, else the built-in default.
template <typename T>
T option(const common::any_map& options, const char* name, const T& built_in) {
    return common::any_cast<T>(options, name,
                               audio_config<T>(std::string("audio.") + name, built_in));
}

// Room for a whole recording up to the `max` limit, so that the audio thread does not grow the
// samples while it records (never more than the longest valid recording).
std::size_t expected_samples(double sample_rate, double max) {
    const double seconds = std::min(std::max(max, 0.0), 600.0) + 1.0;
    const double count = seconds * sample_rate;
    return count > 0 && count < 600.0 * 192000 ? static_cast<std::size_t>(count) : 0;
}

}  // namespace

audio_input::audio_input() : m_vad_clip(false) {}

void audio_input::prepare(audio_buffer* buffer, double sample_rate,
                          const common::any_map& options) {
    const double gap = option<double>(options, "vad_gap", 1.0);
    const double wait = option<double>(options, "vad_wait", 2.0);
    const double max = option<double>(options, "vad_max", 3.0);
    const bool statistic = option<bool>(options, "vad_statistic", false);
    if (!vad::valid_args(gap, wait, max))
        TIROV_LOG_ERROR(boost::format("vad args validation failed: gap %1%, wait %2%, max %3%") %
                        gap % wait % max);

    // The new detector takes its seed before the previous one hands its own back.
    boost::shared_ptr<vad> detector(new vad(sample_rate, gap, wait, max, statistic));
    m_detector.swap(detector);
    detector.reset();

    m_vad_clip = option<bool>(options, "vad_clip", false);
    if (buffer) buffer->samples.reserve(expected_samples(sample_rate, max));
}

void audio_input::abort(audio_buffer*) {}

int audio_input::on_record(audio_buffer* buffer, const short* samples, unsigned long frames) {
    boost::mutex::scoped_lock lock(buffer->mutex);
    if (frames == 0) return 1;
    buffer->append_samples(samples, frames);

    vad::volumn_t level = 0;
    bool finished = true;  // without a detector nothing could end the recording
    if (m_detector) finished = m_detector->process(samples, frames, &level);
    TIROV_LOG_TRACE(boost::format("got %1% frames at volumn %2%, vad status %3%, finished %4%") %
                    frames % level % (m_detector ? int(m_detector->get_status()) : -1) %
                    (finished ? 1 : 0));

    const function::ptr callback = buffer->get_volumn_callback();
    if (callback) callback->invoke_async(PF::VariantList{PF::variant(level)});
    return finished ? 1 : 0;
}

std::string audio_input::get_vad_statistics() const {
    return m_detector ? m_detector->get_statistics() : std::string();
}

void audio_input::clip_buffer(audio_buffer* buffer) {
    if (!m_vad_clip || !m_detector || !buffer) return;
    std::pair<std::uint64_t, std::uint64_t> range = m_detector->get_clip_range();
    // Not finished (stopped from outside): the speech may still be going on, keep it all.
    if (m_detector->get_status() != vad::finished || range.second == 0)
        range.second = buffer->samples.size();
    buffer->clip_samples(static_cast<unsigned long>(range.first),
                         static_cast<unsigned long>(range.second));
}

}  // namespace audio
}  // namespace tirov
