#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <duktape.h>

#include "host/glib_loop.h"

namespace tirov_host {

class browser;

// setTimeout, setInterval, clearTimeout and clearInterval of the page, on the main loop. The
// callback (a function, or a text to evaluate) and its arguments wait in the engine's stash.
// Timers run in the order of their due times (equal times in the order they were set), also
// when the loop was busy past several of them: one main-loop source wakes for the earliest.
// Main thread only.
class page_timers {
public:
    explicit page_timers(browser& owner) : m_browser(owner) {}
    page_timers(const page_timers&) = delete;
    page_timers& operator=(const page_timers&) = delete;

    // Defines the four functions on the object on top of the stack (the window).
    void install(duk_context* ctx);
    // The page goes: no timer fires any more.
    void clear_all();

    // Native bodies.
    int schedule(duk_context* ctx, bool repeat);
    int cancel(duk_context* ctx);

private:
    struct timer {
        int64_t due;  // monotonic microseconds
        unsigned interval_ms;
        bool repeat;
    };
    void arm();          // the wake-up for the earliest due timer
    void wake_up();      // runs every timer due now, in order
    void run(uint32_t id);

    browser& m_browser;
    std::map<uint32_t, timer> m_timers;
    std::set<std::pair<int64_t, uint32_t>> m_queue;  // (due, id)
    std::unique_ptr<timeout_source> m_wakeup;
    uint32_t m_next_id = 1;
};

}  // namespace tirov_host
