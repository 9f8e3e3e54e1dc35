#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>

namespace tirov_host {

// The one place that talks to GLib: the main loop on the default main context, which runs
// page timers, the module's timers and the tasks the module posts, and nothing else.

// The browser's main loop. Main thread only.
class main_loop {
public:
    main_loop();
    ~main_loop();
    main_loop(const main_loop&) = delete;
    main_loop& operator=(const main_loop&) = delete;

    void run();
    void quit();
    // Runs what is ready now without waiting, at most `limit` dispatches.
    void drain(int limit);

private:
    GMainLoop* m_loop;
};

// One timeout source on the default main context: `tick` runs after `interval_ms` and again
// every `interval_ms` while it answers true. Destroying the object removes the source, also
// from inside its own tick.
// Main thread only; `tick` must not throw.
class timeout_source {
public:
    timeout_source(unsigned interval_ms, std::function<bool()> tick);
    ~timeout_source();
    timeout_source(const timeout_source&) = delete;
    timeout_source& operator=(const timeout_source&) = delete;

private:
    GSource* m_source;
};

// The monotonic clock the main loop runs on, in microseconds. Any thread.
int64_t monotonic_microseconds();

// Queues `task` to run once on the main loop, never inside this call. Any thread; `task` must
// not throw.
void post_to_main_loop(std::function<void()> task);

}  // namespace tirov_host
