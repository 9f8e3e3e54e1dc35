#pragma once

#include <deque>
#include <string>
#include <vector>

#include <duktape.h>

#include "host/object_registry.h"
#include "npapi/npapi_runtime.h"

namespace tirov_host {

class browser;
struct identifier;

// Values both ways between the engine and the module.
// Script to module: undefined Void, null Null, booleans Bool, integral numbers in range Int32
// (every number a Double with --numbers-as-double or --webkit-rules), other numbers Double,
// strings String (UTF-8), a proxy of a plug-in object that very object, any other object,
// array or function a page object. Module to script: the reverse; a plug-in object becomes its
// proxy.
// Main thread only; nothing here runs script or throws into the engine.
class value_bridge {
public:
    explicit value_bridge(browser& owner) : m_browser(owner) {}

    // The value at `index` as a result the module owns: a string in memory from
    // NPN_MemAlloc, an object with one reference for the module.
    void to_module(duk_idx_t index, NPP npp, NPVariant* out);

    // Pushes a value the module lends (an argument of one of its calls). An object that is not
    // a live object is a breach of `call`, pushed as undefined.
    void push(const NPVariant& value, const std::string& call);
    // Pushes a result the module hands over and takes what it owns: its string block is freed
    // (a breach when the block is not from NPN_MemAlloc), its object reference passes to the
    // host (a breach when the module held none).
    void push_result(NPVariant& value, const std::string& call);

    // The identifier for the property key at `index`: an integer identifier for an array index
    // ("0", "17"), a string identifier otherwise. Null for a symbol.
    NPIdentifier key_identifier(duk_idx_t index);
    // Pushes an identifier as a property key.
    void push_key(const identifier& id);

    // The plug-in object behind the proxy at `index`, or null.
    object_record* plugin_object_at(duk_idx_t index);

private:
    friend class call_arguments;
    void convert(duk_idx_t index, NPP npp, NPVariant* out, bool owned,
                 class call_arguments* keep);

    browser& m_browser;
};

// The arguments of one call into the module, lent to it: strings live here, page objects made
// for the call hold a host reference until the call is over.
// Main thread only.
class call_arguments {
public:
    call_arguments(browser& owner, NPP npp) : m_browser(owner), m_npp(npp) {}
    ~call_arguments();
    call_arguments(const call_arguments&) = delete;
    call_arguments& operator=(const call_arguments&) = delete;

    void add(duk_idx_t index);
    const NPVariant* data() const { return m_values.empty() ? nullptr : m_values.data(); }
    uint32_t size() const { return static_cast<uint32_t>(m_values.size()); }

private:
    friend class value_bridge;
    browser& m_browser;
    NPP m_npp;
    std::vector<NPVariant> m_values;
    std::deque<std::string> m_strings;   // stable addresses
    std::vector<object_record*> m_held;  // page objects with a host reference for the call
};

}  // namespace tirov_host
