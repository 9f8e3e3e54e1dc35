#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <duktape.h>

#include "host/glib_loop.h"

namespace tirov_host {

class browser;

// setTimeout, setInterval, clearTimeout and clearInterval of the page, on the main loop. The
// callback (a function, or a text to evaluate) and its arguments wait in the engine's stash.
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
    bool fire(uint32_t id, bool repeat);

    browser& m_browser;
    std::map<uint32_t, std::unique_ptr<timeout_source>> m_timers;
    uint32_t m_next_id = 1;
};

}  // namespace tirov_host
