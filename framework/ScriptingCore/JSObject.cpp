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

// Each binds the virtual operation, so the call lands in this handle's own implementation, which
// then finds itself on the main thread. The call holds the handle: a caller that stops waiting
// ("Shutting down") and lets go of it cannot free it under the main thread.

std::vector<std::string> JSObject::marshalGetMemberNames(const BrowserHostPtr& host) const {
    // The list is the packaged call's result: nothing on the main thread writes into the
    // caller's list, which may be gone once the caller stops waiting.
    return host->CallOnMainThread([self = JSAPI::shared_from_this()] {
        std::vector<std::string> names;
        self->getMemberNames(names);
        return names;
    });
}

std::size_t JSObject::marshalGetMemberCount(const BrowserHostPtr& host) const {
    return host->CallOnMainThread(boost::bind(&JSAPI::getMemberCount, JSAPI::shared_from_this()));
}

bool JSObject::marshalHasMethod(const BrowserHostPtr& host, const std::string& name) const {
    typedef bool (JSAPI::*has)(const std::string&) const;
    return host->CallOnMainThread(
        boost::bind(static_cast<has>(&JSAPI::HasMethod), JSAPI::shared_from_this(), name));
}

bool JSObject::marshalHasProperty(const BrowserHostPtr& host, const std::string& name) const {
    typedef bool (JSAPI::*has)(const std::string&) const;
    return host->CallOnMainThread(
        boost::bind(static_cast<has>(&JSAPI::HasProperty), JSAPI::shared_from_this(), name));
}

bool JSObject::marshalHasProperty(const BrowserHostPtr& host, int index) const {
    typedef bool (JSAPI::*has)(int) const;
    return host->CallOnMainThread(
        boost::bind(static_cast<has>(&JSAPI::HasProperty), JSAPI::shared_from_this(), index));
}

variant JSObject::marshalGetProperty(const BrowserHostPtr& host, const std::string& name) {
    typedef variant (JSAPI::*get)(const std::string&);
    return host->CallOnMainThread(
        boost::bind(static_cast<get>(&JSAPI::GetProperty), JSAPI::shared_from_this(), name));
}

variant JSObject::marshalGetProperty(const BrowserHostPtr& host, int index) {
    typedef variant (JSAPI::*get)(int);
    return host->CallOnMainThread(
        boost::bind(static_cast<get>(&JSAPI::GetProperty), JSAPI::shared_from_this(), index));
}

void JSObject::marshalSetProperty(const BrowserHostPtr& host, const std::string& name,
                                  const variant& value) {
    typedef void (JSAPI::*set)(const std::string&, const variant&);
    host->CallOnMainThread(
        boost::bind(static_cast<set>(&JSAPI::SetProperty), JSAPI::shared_from_this(), name, value));
}

void JSObject::marshalSetProperty(const BrowserHostPtr& host, int index, const variant& value) {
    typedef void (JSAPI::*set)(int, const variant&);
    host->CallOnMainThread(boost::bind(static_cast<set>(&JSAPI::SetProperty),
                                       JSAPI::shared_from_this(), index, value));
}

void JSObject::marshalRemoveProperty(const BrowserHostPtr& host, const std::string& name) {
    typedef void (JSAPI::*remove)(const std::string&);
    host->CallOnMainThread(
        boost::bind(static_cast<remove>(&JSAPI::RemoveProperty), JSAPI::shared_from_this(), name));
}

void JSObject::marshalRemoveProperty(const BrowserHostPtr& host, int index) {
    typedef void (JSAPI::*remove)(int);
    host->CallOnMainThread(
        boost::bind(static_cast<remove>(&JSAPI::RemoveProperty), JSAPI::shared_from_this(), index));
}

variant JSObject::marshalInvoke(const BrowserHostPtr& host, const std::string& name,
                                const VariantList& args) {
    typedef variant (JSAPI::*invoke)(const std::string&, const VariantList&);
    return host->CallOnMainThread(
        boost::bind(static_cast<invoke>(&JSAPI::Invoke), JSAPI::shared_from_this(), name, args));
}

variant JSObject::marshalConstruct(const BrowserHostPtr& host, const VariantList& args) {
    return host->CallOnMainThread(boost::bind(&JSAPI::Construct, JSAPI::shared_from_this(), args));
}

void JSObject::marshalCallMultipleFunctions(const BrowserHostPtr& host, const std::string& name,
                                            const VariantList& args,
                                            const std::vector<JSObjectPtr>& direct,
                                            const std::vector<JSObjectPtr>& interfaces) {
    host->ScheduleOnMainThread(
        shared_from_this(),
        boost::bind(&JSObject::callMultipleFunctions, this, name, args, direct, interfaces));
}

}  // namespace PF
