#pragma once

#include <duktape.h>

namespace tirov_host {

class browser;

// What page tests and benchmarks need beyond a page's usual objects:
//   performance.now()      milliseconds (with microseconds) of a monotonic clock, the clock of
//                          g_get_monotonic_time, as browsers offer it;
//   tirovHost.destroy(id)  destroys the plug-in instance of the element with that id now
//                          (NPP_Destroy), as a browser does when the element leaves the page;
//                          true when a live instance was destroyed;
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
