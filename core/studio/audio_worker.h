#pragma once

#include <boost/chrono/duration.hpp>
#include <boost/shared_ptr.hpp>
#include <string>

#include "core/audio/audio_buffer.h"
#include "core/common/any_map.h"
#include "core/common/function.h"
#include "core/studio/action_queue.h"
#include "core/studio/studio_state.h"

namespace tirov {
namespace audio {

// One recording, playback or stop of a buffer, from its launch to its report. It is made on
// the launching thread, which fixes its place among the buffer's actions, and run once on a
// thread of its own. It shares ownership of the studio's state and of the buffer, so it may
// outlive the studio: it then stops, or does not start, its action.
//
// Reports through `complete`, once: recording [true, detector statistics], playback and stop
// [true], any failure [false, localised message]. No exception leaves run(). A recording or
// playback refused before its stream opens (unusable parameters, no device, a device that
// refuses the format) leaves the buffer's samples as they were; one whose device ends it early,
// or does not stop when the studio or the module goes, fails, and a recording then keeps what it
// recorded, untrimmed.
class audio_worker {
public:
    typedef boost::shared_ptr<audio_worker> ptr;
    enum kind { record, playback, stop };

    // `progress` becomes the buffer's level callback; `options` are copied.
    audio_worker(kind which, const studio_state::ptr& state, const audio_buffer::ptr& buffer,
                 const function::ptr& complete, const function::ptr& progress,
                 const common::any_map& options);
    ~audio_worker();
    audio_worker(const audio_worker&) = delete;
    audio_worker& operator=(const audio_worker&) = delete;

    // The action, to its end. A second call does nothing.
    void run();

    // How long a stream may go on after a shut-down's stop request before the worker closes it.
    static const boost::chrono::milliseconds stop_grace;


private:
    void run_stream();
    void run_stop();
    // Until the module's start has listed the devices. False, with the action ended, when it
    // ends there: a stop launched after it (action_queue's "stoppable"), the studio or the module
    // going, or a drop of the buffer.
    bool wait_for_devices(double sample_rate);
    // A stop ended the action before it had a stream: it ends as a stop at its stream's first
    // block would have ended it (a recording with nothing recorded), and reports so.
    void end_unstarted(double sample_rate);
    // True once the stream has ended. When the studio or the module goes first, asks the action
    // to stop as a stop does, and gives it stop_grace to end; false when it has not ended then.
    bool wait_stream_end(audio_system::stream& stream);
    bool stopping() const;
    // Drops the level callback and reports [false, message of `code`], logged at error level.
    void fail(const char* code);
    void fail_with(const std::string& message);
    // False, after failing the action with a text that names the value, when a stream
    // parameter is outside what any stream may ask for (stream_limits).
    bool parameters_usable(const stream_parameters& parameters);
    void report(const PF::VariantList& outcome);
    // The level callback this action installed goes; abandon also leaves the buffer idle.
    void drop_callback();
    void abandon();
    // Stops the action before this one and waits for it (wait_idle).
    bool wait_previous();
    // Until no action of the buffer runs; false, at once, when the studio or the module goes
    // first (the action waited for may be stuck in the audio library and never end).
    bool wait_idle();

    const kind m_kind;
    const studio_state::ptr m_state;
    const audio_buffer::ptr m_buffer;
    const function::ptr m_complete;
    const function::ptr m_progress;
    common::any_map m_options;
    const action_queue::ptr m_queue;
    action_queue::place m_place;
    bool m_ran;
    bool m_reported;
    bool m_installed_callback;  // the level callback is set and no stream owns it yet
    audio_buffer::action_token m_token;  // this action's token; 0 before it began
};

}  // namespace audio
}  // namespace tirov
