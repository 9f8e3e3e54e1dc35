#pragma once

#include <chrono>
#include <functional>

#include "runloop/glib_source.h"

namespace tirov {
namespace platform {

// A timer on the main thread's run loop (a GLib timeout source of the default main context).
// Its tick runs on the main thread; an exception from it is reported (report_sink: the module's
// log) and stops the timer. Any thread may start and stop one, but a tick that reaches into the
// timer's owner must be stopped on the main thread, where it cannot be running meanwhile.
class run_loop_timer {
public:
    // Starts it: `tick` runs every `interval`, or once after it when `repeats` is false.
    run_loop_timer(std::chrono::milliseconds interval, bool repeats, std::function<void()> tick);
    // Stops it: no tick starts after this, also when called from inside a tick.
    ~run_loop_timer() = default;

private:
    glib_source m_source;
};

}  // namespace platform
}  // namespace tirov
