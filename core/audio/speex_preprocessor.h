#pragma once

#include <memory>

struct SpeexPreprocessState_;

namespace tirov {
namespace audio {

// Owns one SpeexDSP preprocessor state: noise suppression and automatic gain on fixed-size
// frames. The only place that calls SpeexDSP.
class speex_preprocessor {
public:
    // No state: valid() is false and run() does nothing.
    speex_preprocessor() = default;
    // A state for frames of `frame_size` samples at `sampling_rate` Hz; valid() tells whether
    // SpeexDSP could create it.
    speex_preprocessor(int frame_size, int sampling_rate);
    speex_preprocessor(speex_preprocessor&&) = default;
    speex_preprocessor& operator=(speex_preprocessor&&) = default;

    bool valid() const { return static_cast<bool>(m_state); }
    void reset() { m_state.reset(); }

    // The settings every detector uses: denoise and AGC (level 8000) on, dereverberation off.
    void configure_for_detection();

    // Processes one frame of frame_size samples in place. Does nothing when not valid().
    void run(short* frame);

private:
    struct deleter {
        void operator()(SpeexPreprocessState_* state) const;
    };
    std::unique_ptr<SpeexPreprocessState_, deleter> m_state;
};

}  // namespace audio
}  // namespace tirov
