/*
 * Calls the host object's members by name, looking the name up again for each operation, so that a
 * changed setting applies from the next call. Every operation takes the object from host(), which
 * raises over an empty one before anything is called or queued.
 */
#include "plugin/jskey_funchost.h"

#include <string>

namespace tirov {

jskey_funchost::jskey_funchost(const PF::JSObjectPtr& host) : jskey_funchost_base(host) {}

PF::JSObjectPtr jskey_funchost::host() const {
    if (!m_host) throw PF::script_error("jskey_funchost host empty");
    return m_host;
}

void jskey_funchost::ensure_ready() {
    // The page helper calls host[name].apply(host, args): the member must be callable.
    const PF::JSObjectPtr object = host();
    // Both names are copied before the loop, so page code run by HasMethod cannot alter what is
    // checked. The call member is left out: key callbacks use only apply and release.
    for (const std::string& name : {get_apply_function(), get_release_function()}) {
        if (!object->HasMethod(name))
            throw PF::script_error("jskey_funchost get " + name + " failed");
    }
}

PF::variant jskey_funchost::call(const PF::VariantList& args) {
    return host()->Invoke(get_call_function(), args);
}

void jskey_funchost::call_async(const PF::VariantList& args) {
    host()->InvokeAsync(get_call_function(), args);
}

PF::variant jskey_funchost::apply(const PF::VariantList& args) {
    return host()->Invoke(get_apply_function(), args);
}

void jskey_funchost::apply_async(const PF::VariantList& args) {
    host()->InvokeAsync(get_apply_function(), args);
}

PF::variant jskey_funchost::release(const PF::VariantList& args) {
    return host()->Invoke(get_release_function(), args);
}

void jskey_funchost::release_async(const PF::VariantList& args) {
    host()->InvokeAsync(get_release_function(), args);
}

}  // namespace tirov
