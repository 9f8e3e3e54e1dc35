/*
 * Ties one SpeexDSP preprocessor state to an owning pointer whose deleter destroys it. Without a
 * state, configuring and running are no-ops, so callers need not test first.
 */
#include "core/audio/speex_preprocessor.h"

#include <speex/speex_preprocess.h>

#include <type_traits>

namespace tirov {
namespace audio {

static_assert(std::is_same<spx_int16_t, short>::value, "SpeexDSP samples must be short");

void speex_preprocessor::deleter::operator()(SpeexPreprocessState_* state) const {
    speex_preprocess_state_destroy(state);
}

// A size or rate of zero or less never reaches SpeexDSP and leaves the object without a state.
speex_preprocessor::speex_preprocessor(int frame_size, int sampling_rate)
    : m_state(frame_size > 0 && sampling_rate > 0
                  ? speex_preprocess_state_init(frame_size, sampling_rate)
                  : nullptr) {}

void speex_preprocessor::configure_for_detection() {
    if (!m_state) return;
    // The control call takes an untyped pointer, so each variable must have the type its request
    // reads: int for switches, float for levels and decay.
    int on = 1;
    int off = 0;
    float agc_level = 8000.0f;
    float zero = 0.0f;
    speex_preprocess_ctl(m_state.get(), SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(m_state.get(), SPEEX_PREPROCESS_SET_AGC, &on);
    speex_preprocess_ctl(m_state.get(), SPEEX_PREPROCESS_SET_AGC_LEVEL, &agc_level);
    speex_preprocess_ctl(m_state.get(), SPEEX_PREPROCESS_SET_DEREVERB, &off);
    speex_preprocess_ctl(m_state.get(), SPEEX_PREPROCESS_SET_DEREVERB_DECAY, &zero);
    speex_preprocess_ctl(m_state.get(), SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, &zero);
}

void speex_preprocessor::run(short* frame) {
    if (m_state) speex_preprocess_run(m_state.get(), frame);
}

}  // namespace audio
}  // namespace tirov
