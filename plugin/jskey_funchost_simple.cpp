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

PF::JSObjectPtr jskey_funchost_simple::get_host() const {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_host;
}

void jskey_funchost_simple::set_host(const PF::JSObjectPtr& host) {
    boost::mutex::scoped_lock lock(m_mutex);
    m_host = host;
    m_functions = functions();
    m_initialized = false;
    m_fetch_failure = nullptr;
}

jskey_funchost_simple::functions jskey_funchost_simple::ensure_initialized() {
    PF::JSObjectPtr host;
    {
        boost::mutex::scoped_lock lock(m_mutex);
        if (m_initialized) return m_functions;
        if (!m_host) throw PF::script_error("jskey_funchost_simple host empty");
        if (boost::this_thread::get_id() != m_home_thread) {
            // A fetch from here would wait for the main thread.
            if (m_fetch_failure) std::rethrow_exception(m_fetch_failure);
            throw PF::script_error("jskey_funchost_simple functions not fetched");
        }
        host = m_host;
    }
    // Fetches may nest (page code inside one calls an operation that fetches): the first to
    // succeed publishes. One of a host object replaced meanwhile publishes nothing, but its
    // caller still gets what it found.
    functions found;
    try {
        found = fetch(host);
    } catch (...) {
        boost::mutex::scoped_lock lock(m_mutex);
        if (m_host == host && !m_initialized) m_fetch_failure = std::current_exception();
        throw;
    }
    boost::mutex::scoped_lock lock(m_mutex);
    if (m_host == host && !m_initialized) {
        m_functions = found;
        m_initialized = true;
        m_fetch_failure = nullptr;
    }
    return found;
}

jskey_funchost_simple::functions jskey_funchost_simple::fetch(const PF::JSObjectPtr& host) {
    functions found;
    found.call = function_of(host, get_call_function());
    if (!found.call) throw PF::script_error("jskey_funchost_simple get m_call_function failed");
    found.apply = function_of(host, get_apply_function());
    if (!found.apply) throw PF::script_error("jskey_funchost_simple get m_apply_function failed");
    found.release = function_of(host, get_release_function());
    if (!found.release)
        throw PF::script_error("jskey_funchost_simple get m_release_function failed");
    return found;
}

void jskey_funchost_simple::ensure_ready() {
    ensure_initialized();
}

PF::variant jskey_funchost_simple::call(const PF::VariantList& args) {
    return ensure_initialized().call->Invoke("", args);
}

void jskey_funchost_simple::call_async(const PF::VariantList& args) {
    ensure_initialized().call->InvokeAsync("", args);
}

PF::variant jskey_funchost_simple::apply(const PF::VariantList& args) {
    return ensure_initialized().apply->Invoke("", args);
}

void jskey_funchost_simple::apply_async(const PF::VariantList& args) {
    ensure_initialized().apply->InvokeAsync("", args);
}

PF::variant jskey_funchost_simple::release(const PF::VariantList& args) {
    return ensure_initialized().release->Invoke("", args);
}

void jskey_funchost_simple::release_async(const PF::VariantList& args) {
    ensure_initialized().release->InvokeAsync("", args);
}

}  // namespace tirov
