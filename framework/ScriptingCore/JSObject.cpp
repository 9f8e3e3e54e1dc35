#include "ScriptingCore/JSObject.h"

#include <boost/bind/bind.hpp>
#include <stdexcept>

namespace PF {

JSObject::~JSObject() {}

void JSObject::callMultipleFunctions(const std::string&, const VariantList&,
                                     const std::vector<JSObjectPtr>&,
                                     const std::vector<JSObjectPtr>&) {}

BrowserHostPtr JSObject::hostForAsyncCall() const {
    // One promotion decides: a host that goes right after it is still held by this pointer.
    BrowserHostPtr host = m_host.lock();
    if (!host) throw std::runtime_error("Cannot invoke asynchronously");
    return host;
}

void JSObject::InvokeAsync(const std::string& methodName, const VariantList& args) {
    hostForAsyncCall()->ScheduleOnMainThread(
        shared_from_this(), boost::bind(&JSObject::_invokeAsync, this, args, methodName));
}

void JSObject::_invokeAsync(const VariantList& args, const std::string& methodName) {
    // The instance may have gone since the call was queued: then there is no page to call.
    const BrowserHostPtr host = m_host.lock();
    if (!host) return;
    host->delayedInvoke(0, shared_from_this(), args, methodName);
}

void JSObject::SetPropertyAsync(const std::string& name, const variant& value) {
    typedef void (JSAPI::*setter)(const std::string&, const variant&);
    hostForAsyncCall()->ScheduleOnMainThread(
        shared_from_this(),
        boost::bind(static_cast<setter>(&JSAPI::SetProperty), this, name, value));
}

}  // namespace PF
