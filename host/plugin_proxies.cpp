/*
 * Lets page script use the module's NPObjects as engine proxies. push_adopting makes one proxy per
 * record, and the proxies share a handler object whose functions are the trap bodies here. A body
 * finds the record through the proxy's target, holds an instance_call while it runs, and puts its
 * calls into NPClass between enter and leave, which turn a gone object, an exception or a refusal
 * into a script error. A negative result means the error is on top of the stack, and trap throws
 * it. After detach, proxies and methods still held by script meet a null record.
 */
#include "host/plugin_proxies.h"

#include "host/browser.h"
#include "host/engine_stash.h"
#include "host/instance_call.h"
#include "host/pointer_text.h"

namespace tirov_host {

namespace {

// A key starting with the byte FF is a hidden symbol in Duktape, so ordinary script cannot read or
// replace what is stored under these names.
const char* const record_key = "\xFF" "record";
const char* const target_key = "\xFF" "target";
const char* const name_key = "\xFF" "name";

// The engine's entries. The bodies run (and drop their C++ objects) before an error is thrown.
template <int (plugin_proxies::*body)(duk_context*)>
duk_ret_t trap(duk_context* ctx) {
    const int results = (browser::current().proxies().*body)(ctx);
    if (results < 0) return duk_throw(ctx);
    return results;
}

duk_ret_t never_called(duk_context*) { return 0; }  // the proxy's apply trap answers calls

// The elements of the argument array the engine hands a trap (a plain array: reading it runs
// no script).
void add_array(duk_context* ctx, duk_idx_t array, call_arguments& args) {
    const duk_size_t count = duk_get_length(ctx, array);
    for (duk_size_t i = 0; i < count; ++i) {
        // The element is popped as soon as it is added, so the stack grows by one value however
        // long the array is.
        duk_get_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
        args.add(-1);
        duk_pop(ctx);
    }
}

// Text for the trace: a string name in quotes, a number bare, so "1" and 1 can be told apart.
std::string describe(NPIdentifier name) {
    const identifier* id = static_cast<const identifier*>(name);
    if (!id) return "";
    return id->is_string ? "\"" + id->utf8 + "\"" : std::to_string(id->number);
}

}  // namespace

plugin_proxies::plugin_proxies(browser& owner) : m_browser(owner) {
    duk_context* ctx = m_browser.js();
    duk_push_object(ctx);
    // The argument counts fix the stack layout the bodies rely on. The target is at 0 and a key at
    // 1; set has the value at 2, apply has `this` at 1 and the argument array at 2, construct has
    // the array at 1.
    const struct {
        const char* name;
        duk_c_function function;
        duk_idx_t arguments;
    } traps[] = {
        {"get", trap<&plugin_proxies::get>, 3},
        {"set", trap<&plugin_proxies::set>, 4},
        {"has", trap<&plugin_proxies::has>, 2},
        {"deleteProperty", trap<&plugin_proxies::remove>, 2},
        {"ownKeys", trap<&plugin_proxies::own_keys>, 1},
        {"apply", trap<&plugin_proxies::apply>, 3},
        {"construct", trap<&plugin_proxies::construct>, 3},
    };
    for (const auto& t : traps) {
        duk_push_c_function(ctx, t.function, t.arguments);
        duk_put_prop_string(ctx, -2, t.name);
    }
    stash_put(ctx, stash_area::handler, 0);
}

// Takes over one host reference from the caller and pushes the object's proxy. The first call
// keeps that reference for the proxy; later calls give it back. Until detach the same record
// yields the same script value, so === holds.
void plugin_proxies::push_adopting(object_record& record) {
    duk_context* ctx = m_browser.js();
    if (record.script_object) {
        // The raw heap pointer is valid because the stash keeps the proxy reachable until detach.
        duk_push_heapptr(ctx, record.script_object);
        m_browser.objects().release(record, object_registry::holder::host);  // the proxy has one
        return;
    }
    duk_push_c_function(ctx, never_called, DUK_VARARGS);  // callable, so the proxy is too
    duk_push_pointer(ctx, &record);
    duk_put_prop_string(ctx, -2, record_key);
    record.proxy_target = duk_get_heapptr(ctx, -1);
    stash_get(ctx, stash_area::handler, 0);
    // Replaces target and handler on the stack with the proxy, which keeps both alive;
    // proxy_target relies on that.
    duk_push_proxy(ctx, 0);
    record.script_object = duk_get_heapptr(ctx, -1);
    record.stash_key = m_next_key++;
    duk_dup_top(ctx);
    stash_put(ctx, stash_area::proxies, record.stash_key);
}

void plugin_proxies::detach(object_record& record) {
    // Without a proxy, or after an earlier detach, the host has no reference to give back here.
    if (!record.script_object) return;
    duk_context* ctx = m_browser.js();
    // The target is cleared while the stash still holds the proxy: after stash_remove the engine
    // may free both, and proxy_target would dangle.
    duk_push_heapptr(ctx, record.proxy_target);
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, -2, record_key);
    duk_pop(ctx);
    stash_remove(ctx, stash_area::proxies, record.stash_key);
    record.script_object = nullptr;
    record.proxy_target = nullptr;
    // Last, because the release may free the record.
    m_browser.objects().release(record, object_registry::holder::host);
}

object_record* plugin_proxies::again(duk_context* ctx) {
    // With --destroy-during-calls the module's last answer may have destroyed the instance:
    // its proxy is detached then, and the record may be gone.
    return target_record(ctx, 0);
}

object_record* plugin_proxies::target_record(duk_context* ctx, duk_idx_t target) {
    duk_get_prop_string(ctx, target, record_key);
    auto* record = static_cast<object_record*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return record;
}

// Goes before a call into the module. On false the error is already on the stack and the caller
// returns -1.
bool plugin_proxies::enter(duk_context* ctx, object_record* record, const char* entry,
                           NPIdentifier name) {
    if (!record || record->invalidated ||
        m_browser.instances().state_of(record->npp) == instance_table::npp_state::destroyed) {
        duk_push_error_object(ctx, DUK_ERR_TYPE_ERROR, "the plug-in object is gone");
        return false;
    }
    if (m_browser.trace().enabled())
        m_browser.trace().print(std::string("NPClass.") + entry + "(obj=" +
                                pointer_text(record->object) +
                                (name ? ", " + describe(name) : std::string()) + ")");
    // Drops an exception left from before, so leave sees just what this call set.
    std::string ignored;
    m_browser.take_pending_exception(&ignored);
    return true;
}

// Goes after a call into the module. An exception wins even over a successful answer. `results` is
// how many values the body has pushed: on failure they are popped and the error takes their place,
// otherwise the number goes back to the engine. With 0 it serves as a check between two calls of
// one body.
int plugin_proxies::leave(duk_context* ctx, bool answered, const char* refusal, int results) {
    std::string message;
    if (m_browser.take_pending_exception(&message)) {
        duk_pop_n(ctx, results);
        // The message is passed as an argument, so a percent sign in it is not read as a format.
        duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", message.c_str());
        return -1;
    }
    if (!answered) {
        duk_pop_n(ctx, results);
        duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", refusal);
        return -1;
    }
    return results;
}

int plugin_proxies::leave_call(duk_context* ctx, bool answered, const char* refusal, int results) {
    // Under webkit_rules a refused call loses the module's own message: it is taken away here, so
    // leave finds none and uses the fixed text. An exception set along with a successful answer
    // still keeps its message.
    if (!answered && m_browser.options().webkit_rules) {
        std::string dropped;
        m_browser.take_pending_exception(&dropped);
        refusal = "Error calling method on NPObject.";
    }
    return leave(ctx, answered, refusal, results);
}

// Index 0 is the target of the running get trap. The function holds that target and not the
// record, so a method kept past detach finds null. Each read makes a new function, so obj.m ===
// obj.m is false.
void plugin_proxies::push_method(duk_context* ctx, NPIdentifier name) {
    duk_push_c_function(ctx, trap<&plugin_proxies::call_method>, DUK_VARARGS);
    duk_dup(ctx, 0);
    duk_put_prop_string(ctx, -2, target_key);
    duk_push_pointer(ctx, name);
    duk_put_prop_string(ctx, -2, name_key);
}

int plugin_proxies::get(duk_context* ctx) {
    object_record* record = target_record(ctx, 0);
    const instance_call call(m_browser, record ? record->npp : nullptr);
    // Null for a symbol key, which is not put to the module but looked up on the function target
    // below.
    const NPIdentifier name = m_browser.values().key_identifier(1);
    if (name) {
        // Browsers differ in which question they ask first; the host plays either.
        const bool methods_first = m_browser.options().methods_first;
        if (!enter(ctx, record, methods_first ? "hasMethod" : "hasProperty", name)) return -1;
        // Used after later calls too: enter turns away a record that again() finds detached before
        // `object` is touched.
        NPObject* object = record->object;
        const NPClass* c = object->_class;
        bool has_method = false;
        if (methods_first) {
            has_method = c->hasMethod && c->hasMethod(object, name);
            // False from hasMethod is an answer, not a refusal, so just an exception ends the read
            // here.
            if (leave(ctx, true, nullptr, 0) < 0) return -1;
            if (has_method) {
                push_method(ctx, name);
                return 1;
            }
            if (!enter(ctx, record = again(ctx), "hasProperty", name)) return -1;
        }
        const bool has_property = c->hasProperty && c->hasProperty(object, name);
        if (leave(ctx, true, nullptr, 0) < 0) return -1;
        if (has_property) {
            if (!enter(ctx, record = again(ctx), "getProperty", name)) return -1;
            NPVariant result;
            // Void from the start, so push_result has a defined value when the module refuses
            // without storing one.
            VOID_TO_NPVARIANT(result);
            const bool got = c->getProperty && c->getProperty(object, name, &result);
            m_browser.values().push_result(result, "NPClass.getProperty");
            return leave(ctx, got, "the plug-in object refused to give the property", 1);
        }
        if (!methods_first) {
            if (!enter(ctx, record = again(ctx), "hasMethod", name)) return -1;
            has_method = c->hasMethod && c->hasMethod(object, name);
            if (leave(ctx, true, nullptr, 0) < 0) return -1;
            if (has_method) {
                push_method(ctx, name);
                return 1;
            }
        }
    } else if (!record) {
        // A symbol key skips enter, so a null record is caught here.
        duk_push_error_object(ctx, DUK_ERR_TYPE_ERROR, "the plug-in object is gone");
        return -1;
    }
    // Not the object's own: what Function.prototype has (apply, call, bind...), or undefined.
    duk_dup(ctx, 1);
    // Reads from the target function; reading from the proxy would enter this trap again.
    duk_get_prop(ctx, 0);
    return 1;
}

int plugin_proxies::set(duk_context* ctx) {
    object_record* record = target_record(ctx, 0);
    const instance_call call(m_browser, record ? record->npp : nullptr);
    const NPIdentifier name = m_browser.values().key_identifier(1);
    if (!name) {
        duk_push_error_object(ctx, DUK_ERR_TYPE_ERROR, "a plug-in object has no symbol keys");
        return -1;
    }
    if (!enter(ctx, record, "setProperty", name)) return -1;
    bool stored = false;
    {
        // The block ends the converted value before leave runs. The record is not read after the
        // call, since the module may have had its instance destroyed meanwhile.
        call_arguments value(m_browser, record->npp);
        value.add(2);
        const NPClass* c = record->object->_class;
        stored = c->setProperty && c->setProperty(record->object, name, value.data());
    }
    // A refusal becomes an error rather than false, which non-strict script would not notice.
    duk_push_true(ctx);
    return leave(ctx, stored, "the plug-in object refused to set the property", 1);
}

int plugin_proxies::has(duk_context* ctx) {
    object_record* record = target_record(ctx, 0);
    const instance_call call(m_browser, record ? record->npp : nullptr);
    const NPIdentifier name = m_browser.values().key_identifier(1);
    if (!name) {
        duk_push_false(ctx);
        return 1;
    }
    if (!enter(ctx, record, "hasProperty", name)) return -1;
    const NPClass* c = record->object->_class;
    bool found = c->hasProperty && c->hasProperty(record->object, name);
    if (leave(ctx, true, nullptr, 0) < 0) return -1;
    // Methods count as present too, so `in` agrees with get on the object's own names. What get
    // finds in Function.prototype does not count.
    if (!found) {
        if (!enter(ctx, record = again(ctx), "hasMethod", name)) return -1;
        found = c->hasMethod && c->hasMethod(record->object, name);
    }
    duk_push_boolean(ctx, found);
    return leave(ctx, true, nullptr, 1);
}

int plugin_proxies::remove(duk_context* ctx) {
    object_record* record = target_record(ctx, 0);
    const instance_call call(m_browser, record ? record->npp : nullptr);
    const NPIdentifier name = m_browser.values().key_identifier(1);
    if (!name) {
        duk_push_true(ctx);
        return 1;
    }
    if (!enter(ctx, record, "removeProperty", name)) return -1;
    const NPClass* c = record->object->_class;
    // Unlike in set, a refusal is passed on as false, the result of `delete`.
    duk_push_boolean(ctx, c->removeProperty && c->removeProperty(record->object, name));
    return leave(ctx, true, nullptr, 1);
}

int plugin_proxies::own_keys(duk_context* ctx) {
    object_record* record = target_record(ctx, 0);
    const instance_call call(m_browser, record ? record->npp : nullptr);
    if (!enter(ctx, record, "enumerate", nullptr)) return -1;
    const NPClass* c = record->object->_class;
    NPIdentifier* names = nullptr;
    uint32_t count = 0;
    // The version is tested first, because a class of an older structure version has no enumerate
    // field to read. An object that does not list its names gives an empty array, not an error.
    const bool listed = NP_CLASS_STRUCT_VERSION_HAS_ENUM(c) && c->enumerate &&
                        c->enumerate(record->object, &names, &count);
    duk_push_array(ctx);
    if (listed) {
        for (uint32_t i = 0; i < count; ++i) {
            const identifier* id = m_browser.ids().find(names[i]);
            if (!id) {
                m_browser.breaches().report("NPClass.enumerate", "answers an unknown identifier " +
                                                                     pointer_text(names[i]));
                continue;
            }
            if (id->is_string)
                duk_push_lstring(ctx, id->js_key.data(), id->js_key.size());
            else
                duk_push_string(ctx, std::to_string(id->number).c_str());
            // Appends at the current length, so a skipped identifier leaves no hole: known,
            // unknown, known fill 0 and 1.
            duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(duk_get_length(ctx, -2)));
        }
        // The array is the host's to free once the module has answered; memory that did not come
        // from NPN_MemAlloc is reported instead.
        if (names && !m_browser.memory().free(names))
            m_browser.breaches().report("NPClass.enumerate",
                                        "hands over an identifier array " + pointer_text(names) +
                                            " not allocated with NPN_MemAlloc");
    }
    return leave(ctx, true, nullptr, 1);
}

int plugin_proxies::apply(duk_context* ctx) {
    object_record* record = target_record(ctx, 0);
    const instance_call call(m_browser, record ? record->npp : nullptr);
    if (!enter(ctx, record, "invokeDefault", nullptr)) return -1;
    NPVariant result;
    VOID_TO_NPVARIANT(result);
    bool answered = false;
    {
        call_arguments args(m_browser, record->npp);
        add_array(ctx, 2, args);
        const NPClass* c = record->object->_class;
        answered = c->invokeDefault &&
                   c->invokeDefault(record->object, args.data(), args.size(), &result);
    }
    // Pushed after a refusal too, so leave_call has the one value it is told to pop.
    m_browser.values().push_result(result, "NPClass.invokeDefault");
    return leave_call(ctx, answered, "the plug-in object refused the call", 1);
}

int plugin_proxies::construct(duk_context* ctx) {
    object_record* record = target_record(ctx, 0);
    const instance_call call(m_browser, record ? record->npp : nullptr);
    if (!enter(ctx, record, "construct", nullptr)) return -1;
    NPVariant result;
    VOID_TO_NPVARIANT(result);
    bool answered = false;
    {
        call_arguments args(m_browser, record->npp);
        add_array(ctx, 1, args);
        const NPClass* c = record->object->_class;
        // The construct field came with a later structure version than enumerate, hence its own
        // test.
        answered = NP_CLASS_STRUCT_VERSION_HAS_CTOR(c) && c->construct &&
                   c->construct(record->object, args.data(), args.size(), &result);
    }
    m_browser.values().push_result(result, "NPClass.construct");
    const char* const refusal = "the plug-in object refused to construct";
    // A refused call gets the wording of leave_call. An answer such as 5 goes to leave, which pops
    // it and throws the text above.
    if (!answered) return leave_call(ctx, false, refusal, 1);
    // `new` needs an object: anything else the module answers is refused.
    return leave(ctx, duk_is_object(ctx, -1), refusal, 1);
}

int plugin_proxies::call_method(duk_context* ctx) {
    // Taken before anything is pushed: the arguments are at 0 to count - 1.
    const duk_idx_t count = duk_get_top(ctx);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, name_key);
    const NPIdentifier name = duk_get_pointer(ctx, -1);
    duk_get_prop_string(ctx, -2, target_key);
    // The object comes from the function and not from `this`, so m.call(other) still calls the
    // object m was read from.
    object_record* record = target_record(ctx, -1);
    duk_pop_3(ctx);
    const instance_call call(m_browser, record ? record->npp : nullptr);
    if (!enter(ctx, record, "invoke", name)) return -1;
    NPVariant result;
    VOID_TO_NPVARIANT(result);
    bool answered = false;
    {
        // The arguments are still at the bottom of the stack, as the function, name and target
        // above them were popped.
        call_arguments args(m_browser, record->npp);
        for (duk_idx_t i = 0; i < count; ++i) args.add(i);
        const NPClass* c = record->object->_class;
        answered = c->invoke && c->invoke(record->object, name, args.data(), args.size(), &result);
    }
    m_browser.values().push_result(result, "NPClass.invoke");
    return leave_call(ctx, answered, "the plug-in object refused the call", 1);
}

}  // namespace tirov_host
