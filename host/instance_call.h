#pragma once

#include "npapi/npapi_functions.h"

namespace tirov_host {

class browser;
class plugin_instance;

// One call into a plug-in instance on the stack: an NPP entry, an NPClass entry of one of its
// objects, one of its browser timers. While any is on the stack, a destruction the page asks
// for waits (browser::request_destroy); when the outermost one returns, the instance is
// destroyed, as browsers did. Make it before the call and let it go once the host has done
// everything it does with the call's objects: its end may destroy them.
// Main thread only.
class instance_call {
public:
    // Nothing for an NPP the host does not know.
    instance_call(browser& owner, NPP npp);
    ~instance_call();
    instance_call(const instance_call&) = delete;
    instance_call& operator=(const instance_call&) = delete;

private:
    browser& m_browser;
    plugin_instance* m_instance;  // null: no instance; instances live as long as the browser
};

}  // namespace tirov_host
