#pragma once

#include <portaudio.h>

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "core/audio/audio_input_strategy.h"
#include "core/audio/audio_output_strategy.h"
#include "core/common/any_map.h"
#include "core/common/function.h"

namespace tirov {
namespace audio {

enum audio_buffer_status : std::int32_t {
    status_idle = 0,
    status_recording = 1,
    status_playing = 2,
};

// One numbered recording of the studio: 16-bit mono samples, the buffer's state and the
// strategies that do the per-block work on PortAudio's audio thread.
//
// Threads: the studio's workers prepare the buffer, start a stream on it and wait for its end;
// the audio thread runs record_callback/playback_callback. The strategies hold `mutex` for each
// whole block. `status` and `stop_request` are shared with the audio thread without the mutex,
// hence atomic; the level callback is swapped atomically for the same reason.
//
// One action at a time: a worker that takes the idle buffer calls begin_action() and keeps the
// token. A newer action supersedes it; a superseded worker must leave `status`, the samples and
// the statistics alone (check is_current() under the mutex before touching them).
class audio_buffer {
public:
    typedef boost::shared_ptr<audio_buffer> ptr;
    typedef std::uint64_t action_token;

    // Idle and empty, with a recording and a playback strategy and no level callback.
    audio_buffer();
    ~audio_buffer();
    audio_buffer(const audio_buffer&) = delete;
    audio_buffer& operator=(const audio_buffer&) = delete;

    // These two take no lock: the caller holds `mutex` or owns the buffer alone.
    void append_samples(const short* data, unsigned long n);
    // Keeps [begin, end): drops from `end` on, then the first `begin` when anything is left
    // after them.
    void clip_samples(unsigned long begin, unsigned long end);

    // Empties the samples and prepares the recording strategy with the options.
    void prepare_record(double sample_rate, const common::any_map& options);
    // Rewinds playback; the samples stay.
    void prepare_playback(double sample_rate, const common::any_map& options);
    // After a recording has stopped: trims to the speech when "vad_clip" was set.
    void clip();
    // The last recording's detector statistics; empty when the buffer never recorded.
    std::string get_vad_statistics() const;

    // PortAudio stream callbacks (non-interleaved: `input`/`output` hold one block per channel;
    // channel 0 is used). They never throw and never wait for anything but `mutex`.
    int record_callback(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo* time_info,
                        PaStreamCallbackFlags status_flags);
    int playback_callback(const void* input, void* output, unsigned long frames,
                          const PaStreamCallbackTimeInfo* time_info,
                          PaStreamCallbackFlags status_flags);

    // Level callback of the running stream (0 to 100 per block); empty for none. The stream
    // callbacks reset it when they complete the stream.
    void set_volumn_callback(const function::ptr& callback);
    function::ptr get_volumn_callback() const;

    // A new action owns the buffer from here on; the caller holds `mutex`.
    action_token begin_action();
    // True while no newer action has begun; the caller holds `mutex`.
    bool is_current(action_token token) const;

private:
    function::ptr m_volumn_callback;  // atomic access only

public:
    std::vector<short> samples;
    std::atomic<bool> stop_request;
    std::atomic<audio_buffer_status> status;
    boost::mutex mutex;
    boost::shared_ptr<audio_input_strategy> input_strategy;
    boost::shared_ptr<audio_output_strategy> output_strategy;

private:
    action_token m_action;  // guarded by mutex
};

}  // namespace audio
}  // namespace tirov
