/*
 * Holds one run of 16-bit samples and connects it to PortAudio, leaving the work on each block to
 * an input and an output strategy. A prepare call hands the buffer to the matching strategy; after
 * that the stream callbacks pass each block to it and return its result to PortAudio. Setting
 * stop_request ends either direction at its next callback. The volume callback is shared state, so
 * it is read and replaced atomically, and it is dropped whenever a stream callback returns
 * paComplete.
 */
#include "core/audio/audio_buffer.h"

#include <algorithm>
#include <boost/format.hpp>
#include <exception>

#include "core/audio/audio_input.h"
#include "core/audio/audio_output.h"
#include "core/util/log.h"

namespace tirov {
namespace audio {

audio_buffer::audio_buffer()
    : stop_request(false),
      status(status_idle),
      input_strategy(new audio_input),
      output_strategy(new audio_output),
      m_action(0) {}

audio_buffer::~audio_buffer() {}

void audio_buffer::append_samples(const short* data, unsigned long n) {
    if (n == 0) return;
    samples.insert(samples.end(), data, data + n);
}

// Keeps the samples in [begin, end), both counted from the start of the buffer as it was on entry.
// The tail goes first because erasing the front would shift what end refers to: with 10 samples,
// clip_samples(2, 6) cuts to 6, then drops 2, leaving 4. A buffer no longer than begin keeps its
// front.
void audio_buffer::clip_samples(unsigned long begin, unsigned long end) {
    if (samples.size() > end) samples.resize(end);
    if (samples.size() <= begin) return;
    samples.erase(samples.begin(), samples.begin() + begin);
}

void audio_buffer::prepare_record(double sample_rate, const common::any_map& options) {
    // Recording starts from an empty buffer, whereas prepare_playback keeps the samples.
    samples.clear();
    if (input_strategy) input_strategy->prepare(this, sample_rate, options);
}

void audio_buffer::prepare_playback(double sample_rate, const common::any_map& options) {
    if (output_strategy) output_strategy->prepare(this, sample_rate, options);
}

void audio_buffer::clip() {
    if (!input_strategy) return;
    TIROV_LOG_TRACE("before clip");
    input_strategy->clip_buffer(this);
    TIROV_LOG_TRACE("after clip");
}

std::string audio_buffer::get_vad_statistics() const {
    return input_strategy ? input_strategy->get_vad_statistics() : std::string();
}

int audio_buffer::record_callback(const void* input, void*, unsigned long frames,
                                  const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags) {
    try {
        // Tested before the input pointer, so a requested stop sets the status to idle even when
        // the block is null.
        if (stop_request) {
            status = status_idle;
            set_volumn_callback(function::ptr());
            return paComplete;
        }
        if (!input) {
            TIROV_LOG_WARN("with input NULL");
            set_volumn_callback(function::ptr());
            return paComplete;
        }
        TIROV_LOG_TRACE(boost::format("received %1% frames") % frames);
        int result = paComplete;
        if (input_strategy) {
            // The input is an array of channel pointers, one per channel; only the first channel
            // is used.
            const short* block = static_cast<const short* const*>(input)[0];
            result = input_strategy->on_record(this, block, frames);
            TIROV_LOG_TRACE(boost::format("with result %1%") % result);
        }
        if (result == paComplete) set_volumn_callback(function::ptr());
        return result;
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("record callback failed: %1%") % e.what());
    } catch (...) {
        TIROV_LOG_ERROR("record callback failed");
    }
    // Both handlers end here: no exception may escape into PortAudio's C code, so a failure
    // completes the stream.
    set_volumn_callback(function::ptr());
    return paComplete;
}

int audio_buffer::playback_callback(const void*, void* output, unsigned long frames,
                                    const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags) {
    // Worked out before the try so that the failure path can still silence the block.
    short* block = output ? static_cast<short* const*>(output)[0] : nullptr;
    try {
        if (stop_request) {
            status = status_idle;
            set_volumn_callback(function::ptr());
            // PortAudio still plays the block returned with paComplete, so it must not be left
            // unfilled.
            if (block) std::fill(block, block + frames, short(0));
            return paComplete;
        }
        if (!output) {
            TIROV_LOG_WARN("with output NULL");
            set_volumn_callback(function::ptr());
            return paComplete;
        }
        TIROV_LOG_TRACE(boost::format("request %1% frames") % frames);
        int result = paComplete;
        if (output_strategy) {
            result = output_strategy->on_playback(this, block, frames);
            TIROV_LOG_TRACE(boost::format("with result %1%") % result);
        } else {
            std::fill(block, block + frames, short(0));
        }
        if (result == paComplete) set_volumn_callback(function::ptr());
        return result;
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("playback callback failed: %1%") % e.what());
    } catch (...) {
        TIROV_LOG_ERROR("playback callback failed");
    }
    if (block) std::fill(block, block + frames, short(0));
    set_volumn_callback(function::ptr());
    return paComplete;
}

void audio_buffer::set_volumn_callback(const function::ptr& callback) {
    boost::atomic_store(&m_volumn_callback, callback);
}

function::ptr audio_buffer::get_volumn_callback() const {
    return boost::atomic_load(&m_volumn_callback);
}

audio_buffer::action_token audio_buffer::begin_action() {
    // Each new action makes earlier tokens stale: after tokens 1 and 2 are issued, is_current(1)
    // is false.
    return ++m_action;
}

bool audio_buffer::is_current(action_token token) const {
    return token == m_action;
}

}  // namespace audio
}  // namespace tirov
