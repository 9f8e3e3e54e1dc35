#pragma once

#include <boost/chrono/system_clocks.hpp>
#include <functional>

namespace tirov {
namespace audio {

// The audio system's start, off the browser's thread. PortAudio opens every device to list it,
// and a device may block in its open for as long as it likes (a hung USB or network device), so
// the start runs on a studio worker (worker_registry): the browser's thread only begins it, and
// a device that never answers delays only what needs the device list. Until the start has
// ended, the device list is the one known so far; whoever needs the whole list waits for it on
// a worker of its own. Module shut-down waits for the start like for any worker, for a bounded
// time.
class audio_start {
public:
    typedef boost::chrono::steady_clock::time_point time_point;

    // Begins `start` on a studio worker and returns at once. While an earlier start still runs
    // (a shut-down gave up on it and the module was loaded again) none is begun: that one
    // serves this start-up too, and `start` is dropped. `start` must not throw. Throws
    // boost::thread_resource_error, with nothing begun, when no thread can be started. Main
    // thread.
    static void begin(std::function<void()> start);
    // The wait for the device list. True once no start is under way: none was begun, or it has
    // ended (whether PortAudio started or not). Waits for that until `deadline`
    // (wake_signal::never(): no limit), or until `give_up`, when given, answers true; it is asked
    // at once and at every raise of the wake signal, which the module's and the studios' stops
    // raise. Any thread: workers; the browser's thread only with a deadline that has passed, or
    // at shut-down.
    static bool wait(time_point deadline,
                     const std::function<bool()>& give_up = std::function<bool()>());
};

}  // namespace audio
}  // namespace tirov
