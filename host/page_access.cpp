/*
 * Carries out the module's operations on page values with the engine's value stack. The methods
 * push the page object, then a key or arguments, and run the engine step in a protected call, so
 * that a script error comes back as a value on top of the stack. finish then turns the top value
 * into the module's result or reports it as an error. Page script can run at nearly every step and
 * destroy the instance or free the record, so npp is copied first and the record is not used after
 * script has run.
 */
#include "host/page_access.h"

#include "host/browser.h"
#include "host/string_codec.h"

namespace tirov_host {

namespace {

// Bodies run under safe_call: engine calls only, no C++ objects.
duk_ret_t get_body(duk_context* ctx, void*) {  // [object key] -> [value]
    // The lookup may run a getter that throws, which is why it happens in a protected body.
    duk_get_prop(ctx, -2);
    return 1;
}

duk_ret_t put_body(duk_context* ctx, void*) {  // [object key value] -> []
    duk_put_prop(ctx, -3);
    return 0;
}

// Follows strict-mode delete: a name that does not exist answers true as well, and a property that
// cannot be deleted throws, which ends as a page error.
duk_ret_t delete_body(duk_context* ctx, void*) {  // [object key] -> [removed]
    duk_push_boolean(ctx, duk_del_prop(ctx, -2));
    return 1;
}

// Works like the in operator, so inherited properties count too.
duk_ret_t has_body(duk_context* ctx, void*) {  // [object key] -> [found]
    duk_push_boolean(ctx, duk_has_prop(ctx, -2));
    return 1;
}

// The property is really read, so a getter runs. A missing one reads as undefined, which is not
// callable and answers false.
duk_ret_t has_method_body(duk_context* ctx, void*) {  // [object key] -> [callable]
    duk_get_prop(ctx, -2);
    duk_push_boolean(ctx, duk_is_callable(ctx, -1));
    return 1;
}

duk_ret_t keys_body(duk_context* ctx, void*) {  // [object] -> [array of names]
    duk_push_array(ctx);
    // With the enumerator on top, each duk_next pushes a key, which makes the stack [object array
    // enumerator key] and puts the array at -3. Storing the key pops it. The last duk_next pushes
    // nothing, so the pop after the loop removes the enumerator and leaves the array on top.
    duk_enum(ctx, -2, 0);
    duk_uarridx_t i = 0;
    while (duk_next(ctx, -1, 0)) duk_put_prop_index(ctx, -3, i++);
    duk_pop(ctx);
    return 1;
}

}  // namespace

void page_access::push_arguments(const NPVariant* args, uint32_t count, const std::string& call) {
    for (uint32_t i = 0; i < count; ++i) m_browser.values().push(args[i], call);
}

// Expects the value or the error at -1. A failure is reported even when the instance is gone, and
// a caller that wants no result gets true without the instance being looked at.
bool page_access::finish(bool succeeded, NPP npp, NPVariant* result, const char* call) {
    if (!succeeded) {
        m_browser.scripts().report_error(-1, std::string("in ") + call);
        return false;
    }
    if (!result) return true;
    // An instance destroyed by the script that ran (--destroy-during-calls) gets nothing of
    // the page any more.
    if (m_browser.instances().state_of(npp) != instance_table::npp_state::live) return false;
    m_browser.values().to_module(-1, npp, result);
    return true;
}

bool page_access::invoke(object_record& object, const identifier& name, const NPVariant* args,
                         uint32_t count, NPVariant* result) {
    const NPP npp = object.npp;  // the script may free the record
    duk_context* ctx = m_browser.js();
    duk_stack_guard guard(ctx);
    m_browser.pages().push(object);
    // The object is needed twice, for the lookup and as this: [object object key] becomes [object
    // function], and the swap below puts the function under this, where duk_pcall_method expects
    // it. The arguments follow, and the call replaces them all with one value.
    duk_dup_top(ctx);
    m_browser.values().push_key(name);
    if (!safe_call(ctx, get_body, nullptr, 2, 1)) return finish(false, npp, result, "NPN_Invoke");
    if (!duk_is_callable(ctx, -1)) return false;  // no such method: refused, not a page error
    duk_swap_top(ctx, -2);  // [function this]
    push_arguments(args, count, "NPN_Invoke");
    const bool called = duk_pcall_method(ctx, static_cast<duk_idx_t>(count)) == DUK_EXEC_SUCCESS;
    return finish(called, npp, result, "NPN_Invoke");
}

bool page_access::invoke_default(object_record& object, const NPVariant* args, uint32_t count,
                                 NPVariant* result) {
    const NPP npp = object.npp;  // the script may free the record
    duk_context* ctx = m_browser.js();
    duk_stack_guard guard(ctx);
    m_browser.pages().push(object);
    // An object that is not a function is refused without a page error, as no script has run.
    if (!duk_is_callable(ctx, -1)) return false;
    // This is the call's this value; a non-strict function sees the global object instead.
    duk_push_undefined(ctx);
    push_arguments(args, count, "NPN_InvokeDefault");
    const bool called = duk_pcall_method(ctx, static_cast<duk_idx_t>(count)) == DUK_EXEC_SUCCESS;
    return finish(called, npp, result, "NPN_InvokeDefault");
}

bool page_access::construct(object_record& object, const NPVariant* args, uint32_t count,
                            NPVariant* result) {
    const NPP npp = object.npp;  // the script may free the record
    duk_context* ctx = m_browser.js();
    duk_stack_guard guard(ctx);
    m_browser.pages().push(object);
    if (!duk_is_constructable(ctx, -1)) return false;
    push_arguments(args, count, "NPN_Construct");
    // duk_pnew takes the constructor and the arguments off the stack and leaves the new object or
    // the error, just where finish looks.
    const bool made = duk_pnew(ctx, static_cast<duk_idx_t>(count)) == DUK_EXEC_SUCCESS;
    return finish(made, npp, result, "NPN_Construct");
}

bool page_access::evaluate(NPP npp, const NPString& script, NPVariant* result) {
    duk_context* ctx = m_browser.js();
    duk_stack_guard guard(ctx);
    const std::string source = utf8_to_js(script.UTF8Characters ? script.UTF8Characters : "",
                                          script.UTF8Length);
    // The compile step takes this string as the file name, so errors in the script name
    // NPN_Evaluate as their source. A syntax error skips the call and is itself left on top, so
    // finish reports both kinds of failure alike.
    duk_push_string(ctx, "NPN_Evaluate");
    // Eval code runs in the global scope and leaves its completion value.
    const bool ran = duk_pcompile_lstring_filename(ctx, DUK_COMPILE_EVAL, source.data(),
                                                   source.size()) == 0 &&
                     duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS;
    return finish(ran, npp, result, "NPN_Evaluate");
}

bool page_access::get_property(object_record& object, const identifier& name,
                               NPVariant* result) {
    const NPP npp = object.npp;  // the script may free the record
    duk_context* ctx = m_browser.js();
    duk_stack_guard guard(ctx);
    m_browser.pages().push(object);
    m_browser.values().push_key(name);
    // A property that does not exist reads as undefined and still succeeds; only a thrown error
    // gives false.
    return finish(safe_call(ctx, get_body, nullptr, 2, 1), npp, result, "NPN_GetProperty");
}

bool page_access::set_property(object_record& object, const identifier& name,
                               const NPVariant& value) {
    const NPP npp = object.npp;  // the script may free the record
    duk_context* ctx = m_browser.js();
    duk_stack_guard guard(ctx);
    m_browser.pages().push(object);
    m_browser.values().push_key(name);
    m_browser.values().push(value, "NPN_SetProperty");
    // put_body leaves no value, yet one result is asked for, so that a thrown error has a place on
    // the stack for finish to read.
    return finish(safe_call(ctx, put_body, nullptr, 3, 1), npp, nullptr, "NPN_SetProperty");
}

bool page_access::ask(object_record& object, const identifier& name, duk_safe_call_function body,
                      const char* call) {
    const NPP npp = object.npp;  // the script may free the record
    duk_context* ctx = m_browser.js();
    duk_stack_guard guard(ctx);
    m_browser.pages().push(object);
    m_browser.values().push_key(name);
    // A false answer can mean no or a thrown error; only the error is reported. The instance's
    // state is not checked, since nothing of the page is handed to the module.
    if (!safe_call(ctx, body, nullptr, 2, 1)) return finish(false, npp, nullptr, call);
    return duk_get_boolean(ctx, -1) != 0;
}

bool page_access::remove_property(object_record& object, const identifier& name) {
    return ask(object, name, delete_body, "NPN_RemoveProperty");
}

bool page_access::has_property(object_record& object, const identifier& name) {
    return ask(object, name, has_body, "NPN_HasProperty");
}

bool page_access::has_method(object_record& object, const identifier& name) {
    return ask(object, name, has_method_body, "NPN_HasMethod");
}

bool page_access::enumerate(object_record& object, NPIdentifier** names, uint32_t* count) {
    const NPP npp = object.npp;  // the script may free the record
    duk_context* ctx = m_browser.js();
    duk_stack_guard guard(ctx);
    m_browser.pages().push(object);
    if (!safe_call(ctx, keys_body, nullptr, 1, 1))
        return finish(false, npp, nullptr, "NPN_Enumerate");
    // The names are collected in the engine first, so the length is known before memory is taken:
    // three names need three NPIdentifier slots.
    const auto length = static_cast<uint32_t>(duk_get_length(ctx, -1));
    auto* list = static_cast<NPIdentifier*>(
        m_browser.memory().allocate(static_cast<uint32_t>(length * sizeof(NPIdentifier))));
    // The outputs are written only after the list is filled, so a failed allocation leaves them
    // untouched.
    if (!list) return false;
    for (uint32_t i = 0; i < length; ++i) {
        // Reading this array runs no page script, so it needs no protected call.
        duk_get_prop_index(ctx, -1, i);  // a plain array of key strings
        list[i] = m_browser.values().key_identifier(-1);
        duk_pop(ctx);
    }
    *names = list;
    *count = length;
    return true;
}

}  // namespace tirov_host
