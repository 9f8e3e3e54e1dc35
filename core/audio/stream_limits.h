#pragma once

#include <boost/optional.hpp>
#include <string>

namespace tirov {
namespace audio {

// What any audio stream may ask for, whatever the device, and the texts that name a value
// outside it. The one home of these limits: the studio's setters refuse other values, the
// audio worker checks the parameters again before it opens a stream (the configuration may
// hold any), and buffer_stream never hands PortAudio another. PortAudio asserts on a NaN rate,
// turns other impossible rates into integers unchecked, and allocates whatever a block asks for
// (65,536 frames of 64 channels are 8 MiB a buffer). Devices may refuse more. Any thread.
class stream_limits {
public:
    // A rate is finite, 1 Hz up to 768000 Hz; a block 0 frames (PortAudio's choice) up to 65536;
    // 1 up to 64 channels.
    static const double lowest_rate;
    static const double highest_rate;
    static const unsigned long max_frames_per_buffer;
    static const unsigned long max_channels;

    enum parameter { sample_rate, frames_per_buffer, channels };

    // One value outside its limit.
    class refusal {
    public:
        parameter which() const { return m_which; }
        // The setters' script error: "sample_rate 0 refused: streams take 1 to 768000 Hz".
        std::string script_error() const;
        // The localised text of AUDIO_INVALID_SAMPLE_RATE, AUDIO_INVALID_FRAMES_PER_BUFFER or
        // AUDIO_INVALID_CHANNELS naming the value, which an action's callback reports.
        std::string callback_text() const;

    private:
        friend class stream_limits;
        refusal(parameter which, double rate, unsigned long count)
            : m_which(which), m_rate(rate), m_count(count) {}

        parameter m_which;
        double m_rate;          // sample_rate's value
        unsigned long m_count;  // the value of the others
    };

    // Nothing when the value is inside its limit.
    static boost::optional<refusal> check_rate(double rate);
    static boost::optional<refusal> check_frames_per_buffer(unsigned long frames);
    static boost::optional<refusal> check_channels(unsigned long count);
    // The first of a stream's three parameters that is refused, in that order.
    static boost::optional<refusal> check(double rate, unsigned long frames, unsigned long count);
};

}  // namespace audio
}  // namespace tirov
