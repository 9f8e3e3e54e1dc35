#pragma once

#include <duktape.h>

namespace tirov_host {

class browser;

// What page tests and benchmarks need beyond a page's usual objects:
//   performance.now()      milliseconds (with microseconds) of a monotonic clock, the clock of
//                          g_get_monotonic_time, as browsers offer it;
//   tirovHost.destroy(id)  takes the element with that id off the page: its plug-in instance
//                          is destroyed (NPP_Destroy) now or, while a call into it is on the
//                          stack, when the outermost such call returns (browser::
//                          request_destroy); true when a live instance was destroyed or is
//                          now going, false for one already going;
//   tirovHost.empty()      a native function that does nothing: the engine's own cost of a
//                          call into native code, for benchmarks.
// Main thread only.
class test_hooks {
public:
    explicit test_hooks(browser& owner) : m_browser(owner) {}

    // Defines both objects on the object on top of the stack (the window).
    void install(duk_context* ctx);

    // Native body.
    int destroy(duk_context* ctx);

private:
    browser& m_browser;
};

}  // namespace tirov_host
