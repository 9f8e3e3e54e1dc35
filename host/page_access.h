#pragma once

#include <string>

#include <duktape.h>

#include "host/object_registry.h"
#include "npapi/npapi_runtime.h"

namespace tirov_host {

class browser;
struct identifier;

// The module's calls into page script (NPN_Invoke, NPN_GetProperty, NPN_Evaluate...) on a live
// page object, run for real in the engine. An error thrown by page script during such a call is
// reported as an uncaught page error and the call answers false. Results are the module's:
// strings from NPN_MemAlloc, objects with one reference.
// Main thread only; the callers have checked the thread, the instance and the object.
class page_access {
public:
    explicit page_access(browser& owner) : m_browser(owner) {}

    bool invoke(object_record& object, const identifier& name, const NPVariant* args,
                uint32_t count, NPVariant* result);
    bool invoke_default(object_record& object, const NPVariant* args, uint32_t count,
                        NPVariant* result);
    bool construct(object_record& object, const NPVariant* args, uint32_t count,
                   NPVariant* result);
    // In the page's global scope; the result is the script's completion value.
    bool evaluate(NPP npp, const NPString& script, NPVariant* result);
    bool get_property(object_record& object, const identifier& name, NPVariant* result);
    bool set_property(object_record& object, const identifier& name, const NPVariant& value);
    bool remove_property(object_record& object, const identifier& name);
    bool has_property(object_record& object, const identifier& name);
    bool has_method(object_record& object, const identifier& name);
    // The enumerable names (for..in), in an array from NPN_MemAlloc.
    bool enumerate(object_record& object, NPIdentifier** names, uint32_t* count);

private:
    // Pushes the arguments the module lends; `call` names breaches.
    void push_arguments(const NPVariant* args, uint32_t count, const std::string& call);
    // The call's outcome: the value on top becomes the module's result, or the error on top is
    // reported.
    bool finish(bool succeeded, NPP npp, NPVariant* result, const char* call);
    // A yes-or-no question about a property, answered by `body` ([object key] -> [answer]).
    bool ask(object_record& object, const identifier& name, duk_safe_call_function body,
             const char* call);

    browser& m_browser;
};

}  // namespace tirov_host
