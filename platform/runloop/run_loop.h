#pragma once

#include <chrono>
#include <functional>

namespace tirov {
namespace platform {

// The browser's main-thread run loop: GLib's default main context, which the browser (the
// project's host, a test) runs on its main thread. It stands in for the main thread's perform
// requests; timers are run_loop_timer.
class run_loop {
public:
    typedef std::function<void()> task;

    // Queues `t` as an idle source of the default main context: it runs once on the main
    // thread, after the tasks posted before it, and never inside this call (on the main thread
    // neither). Any thread may post, holding any lock (the list of posted tasks has a lock of
    // its own, taken for no call out but GLib's attach), and a task may post again. An
    // exception from a task is reported (report_sink: the module's log).
    static void post(task t);

    // Main thread: runs now, in the order posted, every task posted and not run yet (and those
    // they post meanwhile), and takes their sources out of the main context. For the module's
    // shut-down: no source of its code is left for the browser's loop once it is unloaded.
    static void run_posted();

    // Runs the default main context on the calling thread until `done` holds or `limit` has
    // passed, and answers `done`'s last answer. `done` is asked after each dispatch, so what it
    // reads should change inside tasks of the loop. For the tests and the benchmarks, which
    // play the browser's main thread.
    static bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
};

}  // namespace platform
}  // namespace tirov
