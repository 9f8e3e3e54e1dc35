/*
 * Adds a clock, an empty native function and a way to destroy plug-in instances to the object on
 * top of the engine's stack. The native functions carry no state of their own; destroy reaches its
 * hooks object through the current browser, then matches element ids against the browser's
 * instances.
 */
#include "host/test_hooks.h"

#include <glib.h>

#include <string>

#include "host/browser.h"
#include "host/gumbo_document.h"
#include "host/instance_table.h"
#include "host/string_codec.h"

namespace tirov_host {

namespace {

duk_ret_t performance_now(duk_context* ctx) {
    duk_push_number(ctx, static_cast<double>(g_get_monotonic_time()) / 1000.0);
    return 1;
}

duk_ret_t empty(duk_context*) {
    return 0;
}

duk_ret_t destroy_native(duk_context* ctx) {
    return browser::current().hooks().destroy(ctx);
}

}  // namespace

// Each put takes its value off the stack, so the target is back at -2 for the next one and the
// window is on top again at the end.
void test_hooks::install(duk_context* ctx) {
    duk_push_object(ctx);
    duk_push_c_function(ctx, performance_now, 0);
    duk_put_prop_string(ctx, -2, "now");
    duk_put_prop_string(ctx, -2, "performance");

    duk_push_object(ctx);
    duk_push_c_function(ctx, destroy_native, 1);
    duk_put_prop_string(ctx, -2, "destroy");
    duk_push_c_function(ctx, empty, DUK_VARARGS);
    duk_put_prop_string(ctx, -2, "empty");
    duk_put_prop_string(ctx, -2, "tirovHost");
}

int test_hooks::destroy(duk_context* ctx) {
    duk_size_t length = 0;
    const char* text = duk_is_string(ctx, 0) ? duk_get_lstring(ctx, 0, &length) : nullptr;
    // Only a real string is taken as an id, with no conversion of numbers or objects. Ids are
    // compared as UTF-8.
    const std::string wanted = text ? js_to_utf8(text, length) : std::string();
    bool destroyed = false;
    for (const auto& owned : m_browser.instances().all()) {
        plugin_instance& instance = *owned;
        const char* id = gumbo_document::attribute(instance.element(), "id");
        if (!id || wanted != id) continue;
        // The loop goes on after a match, so elements sharing an id are each asked; one accepted
        // request is enough for true.
        if (m_browser.request_destroy(instance)) destroyed = true;
    }
    duk_push_boolean(ctx, destroyed);
    return 1;
}

}  // namespace tirov_host
