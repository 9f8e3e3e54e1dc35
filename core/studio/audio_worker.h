#pragma once

#include <boost/chrono/duration.hpp>
#include <boost/chrono/system_clocks.hpp>
#include <boost/shared_ptr.hpp>
#include <functional>
#include <memory>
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
//
// Opening, starting and closing the stream are device calls (device_call): the worker waits for
// each until the studio's device limits at most, and a stop ends the wait for an open or a
// start, so that every action and every stop gets its answer whatever the device does. A call
// given up keeps its own thread and the stream, whose callbacks then leave the buffer alone.
class audio_worker {
public:
    typedef boost::shared_ptr<audio_worker> ptr;
    typedef boost::chrono::steady_clock::time_point time_point;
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
    // What ended a wait of an action that has nothing to stop yet.
    enum class waited { done, stopped, cancelled, dropped, timed_out };
    // How a start ended.
    enum class start_end { started, refused, unanswered, stopped };

    void run_stream();
    void run_stop();
    // Until `done` answers true or `deadline` passes, the action being stoppable
    // (action_queue): a stop launched after it ends the wait, and so do the studio or the module
    // going and a drop of the buffer. The first of these that holds, in that order, else
    // timed_out.
    waited wait_stoppable(time_point deadline, const std::function<bool()>& done);
    // True when the wait ended with what it waited for; else ends the action as the wait says
    // (a stop as end_unstarted, the others as failures) and answers false.
    bool went_on(waited end, double sample_rate);
    // Until the module's start has listed the devices, within the open limit. False, with the
    // action ended, when it ends there (went_on).
    bool wait_for_devices(double sample_rate);
    // A stop ended the action before it had a stream: it ends as a stop at its stream's first
    // block would have ended it (a recording with nothing recorded), and reports so.
    void end_unstarted(double sample_rate);
    // Opens the stream into `opened` on a device call, within the open limit. False, with the
    // action ended, when it does not open (went_on; a refusal of the device's as such).
    bool open_stream(const audio_system::ptr& audio, int device,
                     const buffer_stream::format& format, double sample_rate,
                     std::unique_ptr<audio_system::stream>& opened);
    // From the action's begin on the opened stream to its report and the stream's close.
    void run_opened(std::unique_ptr<audio_system::stream>& stream, double sample_rate);
    // Starts the stream on a device call, within the start limit; a stop launched meanwhile ends
    // the wait. Unless it started, the stream is either back in `stream` or given up to the call
    // (the stream's callbacks detached).
    start_end start_stream(std::unique_ptr<audio_system::stream>& stream);
    // Closes the stream on a device call, waiting within the close limit; its callbacks leave the
    // buffer first. A close that does not return by then ends on its own thread.
    void close_stream(std::unique_ptr<audio_system::stream> stream);
    // A stop ended the action while its stream started: it ends as a stop at the stream's first
    // block would have ended it. The buffer's mutex held.
    void end_stopped_locked();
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
