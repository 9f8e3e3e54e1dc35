#pragma once

#include <boost/chrono/system_clocks.hpp>
#include <functional>

namespace tirov {
namespace audio {

// What the studio's waiting workers wake on, in place of a timer: one signal for the whole
// module. Whoever changes something a worker may wait for raises it after the change: a stop
// asked of the module (worker_registry), of a studio (studio_state::close) or of a buffer's
// action (stop requests, action_queue); a stream that ended (raised on the audio thread); an
// action that handed its turn on or ended (action_queue); the device list taken (audio_start).
// Every waiting worker then asks again whether what it waits for has come. A raise is never
// lost: one after a waiter last asked wakes it.
//
// Any thread may raise: it takes a lock only for an instant, never one a waiter holds across
// anything else, so the audio thread and the browser's thread may raise too. Workers wait; the
// browser's thread only with a deadline, at shut-down.
class wake_signal {
public:
    typedef boost::chrono::steady_clock::time_point time_point;

    static void raise();
    // Until `done` answers true, asked at once and after every raise. `done` is asked without
    // the signal's lock, on the waiting thread: it may take other locks; a raise of its own
    // makes it asked again at once.
    static void wait(const std::function<bool()>& done);
    // The same until `deadline` at most (never(): no limit); what `done` answered last (asked
    // once more at the deadline).
    static bool wait_until(time_point deadline, const std::function<bool()>& done);
    static time_point never() { return time_point::max(); }
};

}  // namespace audio
}  // namespace tirov
