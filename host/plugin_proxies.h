#pragma once

#include <cstdint>
#include <string>

#include <duktape.h>

#include "host/object_registry.h"

namespace tirov_host {

class browser;

// Plug-in objects as page script sees them: one script proxy per object, the same for as long
// as its instance lives (it holds one host reference). A property read asks hasProperty and
// getProperty, and for a method hasMethod and, when called, invoke (with --methods-first it
// asks hasMethod before hasProperty); a call of the object itself
// is invokeDefault, `new` is construct, writes are setProperty, `delete` is removeProperty, `in`
// is hasProperty or hasMethod, and the names are enumerate's. Members the object does not have
// come from Function.prototype (so `apply` and `call` work), as they do for plug-in objects in
// browsers. A call the object refuses, or one during which the module set an exception, throws
// in page script (with --webkit-rules a refused call throws WebKit's generic error, whatever
// exception the module set). Each trap is one call into the object's instance (instance_call): a
// destruction the page asks for meanwhile waits for it.
// Main thread only.
class plugin_proxies {
public:
    explicit plugin_proxies(browser& owner);
    plugin_proxies(const plugin_proxies&) = delete;
    plugin_proxies& operator=(const plugin_proxies&) = delete;

    // Pushes the proxy of a plug-in object, adopting one host reference the caller holds.
    void push_adopting(object_record& record);
    // The object's instance is gone or the page ends: the proxy answers nothing any more and
    // the host's reference goes.
    void detach(object_record& record);

    // The traps' bodies. Each answers the number of results, or -1 with an error on top of the
    // stack for the trap to throw once no C++ object is alive.
    int get(duk_context* ctx);
    int set(duk_context* ctx);
    int has(duk_context* ctx);
    int remove(duk_context* ctx);
    int own_keys(duk_context* ctx);
    int apply(duk_context* ctx);
    int construct(duk_context* ctx);
    int call_method(duk_context* ctx);

private:
    object_record* target_record(duk_context* ctx, duk_idx_t target);
    // The record of the trap's target (index 0) read anew before a further call into the
    // module in the same trap.
    object_record* again(duk_context* ctx);
    // Common checks and the trace before a call into the module's class; false with the error
    // pushed when the call must not happen.
    bool enter(duk_context* ctx, object_record* record, const char* entry, NPIdentifier name);
    // After the call: the exception the module set, or the refusal, pushed as an error.
    int leave(duk_context* ctx, bool answered, const char* refusal, int results);
    // leave for invoke, invokeDefault and construct: with --webkit-rules a refusal throws
    // WebKit's generic error, also over an exception the module set.
    int leave_call(duk_context* ctx, bool answered, const char* refusal, int results);
    void push_method(duk_context* ctx, NPIdentifier name);

    browser& m_browser;
    uint32_t m_next_key = 1;
};

}  // namespace tirov_host
