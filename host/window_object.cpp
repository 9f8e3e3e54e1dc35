/*
 * Sets up the global object of a page and runs its onload handler. Script calls arrive at small
 * native functions, which find the window through the current browser and forward to its methods.
 * The location is guarded by accessors that refuse assignment, while the status is an ordinary
 * accessor over a UTF-8 string held here. Text is converted at this border, so output gets UTF-8
 * and script gets the engine's form.
 */
#include "host/window_object.h"

#include "host/browser.h"
#include "host/document_object.h"
#include "host/string_codec.h"

namespace tirov_host {

namespace {

// Duktape hands a native function only its context, so the window is looked up on each call.
window_object& window() { return browser::current().window(); }

duk_ret_t console_log(duk_context* ctx) { return window().console(ctx, false); }
duk_ret_t console_error(duk_context* ctx) { return window().console(ctx, true); }
duk_ret_t status_getter(duk_context* ctx) { return window().get_status(ctx); }
duk_ret_t status_setter(duk_context* ctx) { return window().set_status(ctx); }
duk_ret_t window_close(duk_context* ctx) { return window().close(ctx); }

// Runs under safe_call, because the lookup itself can execute page code when onload is an
// accessor.
duk_ret_t get_onload_body(duk_context* ctx, void*) {  // [] -> [window.onload]
    duk_push_global_object(ctx);
    duk_get_prop_string(ctx, -1, "onload");
    return 1;
}

duk_ret_t location_to_string(duk_context* ctx) {
    duk_push_this(ctx);
    duk_get_prop_string(ctx, -1, "href");
    return 1;
}

// The location object, kept under a key no script can name.
const char* const location_key = "\xFF" "location";

// Reads the hidden key on the global object, so every read gives the same location object.
duk_ret_t location_getter(duk_context* ctx) {
    duk_push_global_object(ctx);
    duk_get_prop_string(ctx, -1, location_key);
    return 1;
}

duk_ret_t href_getter(duk_context* ctx) {
    duk_push_string(ctx, browser::current().page_url().c_str());
    return 1;
}

// In a browser an assignment to the location navigates; this one does not navigate, and a page
// never renames itself in place: the module judges the page by the address it was loaded from.
duk_ret_t navigation_refused(duk_context* ctx) {
    // duk_error does not return; it unwinds to the nearest protected call, and script sees an
    // Error it can catch.
    return duk_error(ctx, DUK_ERR_ERROR, "tirov_host does not navigate: the location stays %s",
                     browser::current().page_url().c_str());
}

// Defines `name` on the object at `object` as an accessor that neither script nor the module can
// redefine, delete or set (non-configurable; the setter refuses).
void define_unforgeable(duk_context* ctx, duk_idx_t object, const char* name,
                        duk_c_function getter) {
    // The three pushes below would shift a relative index: -1 would come to mean the last pushed
    // function. It is made absolute first.
    object = duk_normalize_index(ctx, object);
    duk_push_string(ctx, name);
    duk_push_c_function(ctx, getter, 0);
    duk_push_c_function(ctx, navigation_refused, 1);
    // Takes the name, getter and setter off the stack. Configurable is cleared explicitly, so a
    // later attempt to redefine or delete the property fails.
    duk_def_prop(ctx, object,
                 DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER | DUK_DEFPROP_SET_ENUMERABLE |
                     DUK_DEFPROP_CLEAR_CONFIGURABLE);
}

}  // namespace

// The global object stays at the bottom of this method's stack use throughout, and each block
// leaves it on top for the next.
void window_object::install(duk_context* ctx) {
    duk_push_global_object(ctx);
    duk_dup_top(ctx);
    duk_put_prop_string(ctx, -2, "window");
    duk_dup_top(ctx);
    duk_put_prop_string(ctx, -2, "self");

    duk_push_object(ctx);
    define_unforgeable(ctx, -1, "href", href_getter);
    duk_push_c_function(ctx, location_to_string, 0);
    duk_put_prop_string(ctx, -2, "toString");
    // The finished object goes under the hidden key first, which puts the global object back at -1
    // for the accessor that will read that key.
    duk_put_prop_string(ctx, -2, location_key);
    define_unforgeable(ctx, -1, "location", location_getter);

    duk_push_object(ctx);
    const struct {
        const char* name;
        duk_c_function function;
    } console_functions[] = {{"log", console_log},
                             {"info", console_log},
                             {"debug", console_log},
                             {"warn", console_error},
                             {"error", console_error}};
    for (const auto& f : console_functions) {
        duk_push_c_function(ctx, f.function, DUK_VARARGS);
        duk_put_prop_string(ctx, -2, f.name);
    }
    duk_put_prop_string(ctx, -2, "console");

    duk_push_string(ctx, "status");
    duk_push_c_function(ctx, status_getter, 0);
    duk_push_c_function(ctx, status_setter, 1);
    // The name, getter and setter lie above the global object, hence -4. Unlike location, this
    // property stays configurable, so a page may redefine it.
    duk_def_prop(ctx, -4, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER |
                              DUK_DEFPROP_SET_ENUMERABLE | DUK_DEFPROP_SET_CONFIGURABLE);

    duk_push_c_function(ctx, window_close, DUK_VARARGS);
    duk_put_prop_string(ctx, -2, "close");

    // Both installs get the global object on top and must leave the stack as they found it, since
    // the pop below is meant to remove just that object.
    m_browser.timers().install(ctx);
    m_browser.document().install(ctx);
    duk_pop(ctx);
}

void window_object::load() {
    duk_context* ctx = m_browser.js();
    duk_stack_guard guard(ctx);
    // A getter of the page's may throw.
    if (!safe_call(ctx, get_onload_body, nullptr, 0, 1)) {
        m_browser.scripts().report_error(-1, "in window.onload");
        return;
    }
    // An onload that is missing or not a function is passed over silently. The handler is called
    // with no arguments.
    if (duk_is_callable(ctx, -1)) m_browser.scripts().call(0, "in window.onload");
}

int window_object::console(duk_context* ctx, bool error) {
    const duk_idx_t count = duk_get_top(ctx);
    // Every argument is turned into a string in place before any is read, so the text fetched in
    // the next loop is never null. An object's own toString may run here.
    for (duk_idx_t i = 0; i < count; ++i) duk_safe_to_string(ctx, i);  // never throws
    std::string line;
    for (duk_idx_t i = 0; i < count; ++i) {
        duk_size_t length = 0;
        const char* text = duk_get_lstring(ctx, i, &length);
        // The separator goes before each argument but the first: log("a", 1) gives "a 1", and a
        // call without arguments gives an empty line.
        if (i) line += ' ';
        line += js_to_utf8(text, length);
    }
    if (error)
        m_browser.output().err_line(line);
    else
        m_browser.output().out_line(line);
    return 0;
}

int window_object::get_status(duk_context* ctx) {
    const std::string text = utf8_to_js(m_status);
    duk_push_lstring(ctx, text.data(), text.size());
    return 1;
}

// Any assigned value is accepted: it becomes a string first, so status = 5 stores "5".
int window_object::set_status(duk_context* ctx) {
    duk_safe_to_string(ctx, 0);
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx, 0, &length);
    show_status(js_to_utf8(text, length));
    return 0;
}

// Takes UTF-8, unlike the script setter, which converts before calling. The text is stored as well
// as shown, so a later read of status returns it.
void window_object::show_status(const std::string& text) {
    m_status = text;
    m_browser.output().status(text);
}

int window_object::close(duk_context* ctx) {
    // Only a number counts as an exit code: close(3) gives 3, while close() and close("3") give 0.
    // The function is registered with variable arguments, so the stack top is the real argument
    // count.
    const int code = duk_get_top(ctx) > 0 && duk_is_number(ctx, 0) ? duk_get_int(ctx, 0) : 0;
    m_browser.close(code);
    return 0;
}

}  // namespace tirov_host
