#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

#include "core/audio/audio_input_strategy.h"
#include "core/audio/vad.h"

namespace tirov {
namespace audio {

// Recording: appends each block, runs the voice-activity detector on it and reports the level;
// the detector's end completes the stream. The detector of the last recording stays for
// trimming and statistics until the next prepare.
class audio_input : public audio_input_strategy {
public:
    audio_input();

    // Reads "vad_gap", "vad_wait", "vad_max", "vad_statistic" and "vad_clip" (defaults from
    // the "audio.*" configuration) and builds a new detector.
    void prepare(audio_buffer* buffer, double sample_rate, const common::any_map& options) override;
    void abort(audio_buffer* buffer) override;
    int on_record(audio_buffer* buffer, const short* samples, unsigned long frames) override;
    std::string get_vad_statistics() const override;
    // With "vad_clip": keeps the detected speech. A recording stopped before the detector
    // finished keeps from the start of speech to the end.
    void clip_buffer(audio_buffer* buffer) override;

    boost::shared_ptr<vad> get_detector() const { return m_detector; }

private:
    boost::shared_ptr<vad> m_detector;
    bool m_vad_clip;
};

}  // namespace audio
}  // namespace tirov
