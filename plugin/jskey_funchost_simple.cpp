#include "plugin/jskey_funchost_simple.h"

#include <boost/format.hpp>

#include "core/util/log.h"
#include "plugin/js_function.h"

namespace tirov {

namespace {

// The page function in the host object's property `name`; empty when the property is absent
// or holds an object that the page helper cannot call.
PF::JSObjectPtr function_of(const PF::JSObjectPtr& host, const std::string& name) {
    const PF::JSObjectPtr function = host->GetProperty(name).convert_cast<PF::JSObjectPtr>();
    return js_function::callable(function) ? function : PF::JSObjectPtr();
}

}  // namespace

jskey_funchost_simple::jskey_funchost_simple(const PF::JSObjectPtr& host)
    : jskey_funchost_base(PF::JSObjectPtr()), m_home_thread(boost::this_thread::get_id()) {
    set_host(host);
    try {
        ensure_initialized();
    } catch (const std::exception& e) {
        // Reported by the operations that need the functions.
        TIROV_LOG_DEBUG(boost::format("jskey_funchost_simple not ready: %1%") % e.what());
    }
}

void jskey_funchost_simple::set_host(const PF::JSObjectPtr& host) {
    boost::mutex::scoped_lock lock(m_mutex);
    m_host = host;
    m_call_function.reset();
    m_apply_function.reset();
    m_release_function.reset();
    m_initialized = false;
    m_fetch_failure = nullptr;
}

void jskey_funchost_simple::ensure_initialized() {
    boost::mutex::scoped_lock lock(m_mutex);
    if (m_initialized) return;
    if (!m_host) throw PF::script_error("jskey_funchost_simple host empty");
    if (m_fetch_failure && boost::this_thread::get_id() != m_home_thread)
        std::rethrow_exception(m_fetch_failure);
    try {
        fetch();
    } catch (...) {
        m_fetch_failure = std::current_exception();
        throw;
    }
    m_initialized = true;
    m_fetch_failure = nullptr;
}

void jskey_funchost_simple::fetch() {
    m_call_function = function_of(m_host, get_call_function());
    if (!m_call_function)
        throw PF::script_error("jskey_funchost_simple get m_call_function failed");
    m_apply_function = function_of(m_host, get_apply_function());
    if (!m_apply_function)
        throw PF::script_error("jskey_funchost_simple get m_apply_function failed");
    m_release_function = function_of(m_host, get_release_function());
    if (!m_release_function)
        throw PF::script_error("jskey_funchost_simple get m_release_function failed");
}

void jskey_funchost_simple::ensure_ready() {
    ensure_initialized();
}

const PF::JSObjectPtr& jskey_funchost_simple::fetched(const PF::JSObjectPtr& function) {
    ensure_initialized();
    return function;
}

PF::variant jskey_funchost_simple::call(const PF::VariantList& args) {
    return fetched(m_call_function)->Invoke("", args);
}

void jskey_funchost_simple::call_async(const PF::VariantList& args) {
    fetched(m_call_function)->InvokeAsync("", args);
}

PF::variant jskey_funchost_simple::apply(const PF::VariantList& args) {
    return fetched(m_apply_function)->Invoke("", args);
}

void jskey_funchost_simple::apply_async(const PF::VariantList& args) {
    fetched(m_apply_function)->InvokeAsync("", args);
}

PF::variant jskey_funchost_simple::release(const PF::VariantList& args) {
    return fetched(m_release_function)->Invoke("", args);
}

void jskey_funchost_simple::release_async(const PF::VariantList& args) {
    fetched(m_release_function)->InvokeAsync("", args);
}

}  // namespace tirov
