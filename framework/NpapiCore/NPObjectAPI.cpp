/*
 * Carries script operations on a page object to the browser, or straight to the plug-in's own
 * scriptable object when the page object wraps one. The named operations share one path: lock the
 * weak host, hop to the main thread if called elsewhere, go to the linked object if there is one,
 * and only then call the browser. The locked host stays in a local, so it cannot go away in the
 * middle of a call. Arguments and results cross in ScopedNPVariants, and a refusal by the browser
 * becomes a script_error in the operations that read, change or call. Event handlers go out
 * through a delegate object that the page supplies.
 */
#include "NpapiCore/NPObjectAPI.h"

#include <exception>

#include "NpapiCore/NPJavascriptObject.h"
#include "NpapiCore/NpapiBrowserHost.h"
#include "NpapiCore/ScopedNPVariants.h"
#include "PluginAuto/log4cplus/Log.h"

namespace PF {
namespace Npapi {

// m_object adds a reference of its own (retain), so the caller's reference stays with the caller.
// The host is held weakly: a handle never keeps its instance alive.
NPObjectAPI::NPObjectAPI(NPObject* object, const NpapiBrowserHostPtr& host)
    : JSObject(host), m_browser(host), m_object(host, object, NPObjectRef::retain) {
    // The cast below is valid only after this test. The link is weak, so a handle on the plug-in's
    // own object does not keep the scriptable object behind it alive.
    if (NPJavascriptObject::isNPJavaScriptObject(object)) {
        m_isOwnObject = true;
        m_link = static_cast<NPJavascriptObject*>(object)->getWeakAPI();
    }
}

// Nothing to do by hand: the destructor of m_object gives the browser reference back, through the
// host if it still lives, and copes with any thread.
NPObjectAPI::~NPObjectAPI() {}

// Only the flag changes. m_link itself is left alone because another thread may be locking it in
// liveLink at this moment. A handle on a plain page object still reaches that object afterwards,
// since m_object is untouched.
void NPObjectAPI::invalidate() {
    m_linkCleared = true;
}

void NPObjectAPI::releaseObject() noexcept {
    // The link is closed before the reference goes: giving it back may run module code, and a call
    // that comes back into this handle then finds no linked object.
    invalidate();
    m_object.reset();
}

// Asks about the host only. Neither invalidate nor an empty m_object changes the answer.
bool NPObjectAPI::isValid() const {
    return !m_browser.expired();
}

// Empty for a plain page object, and also for an own object that has died or whose handle was
// invalidated.
JSAPIPtr NPObjectAPI::getJSAPI() const {
    return m_isOwnObject ? liveLink() : JSAPIPtr();
}

void* NPObjectAPI::getEventContext() const {
    const NpapiBrowserHostPtr host = m_browser.lock();
    return host ? host->getContextID() : nullptr;
}

// --- member names ---

void NPObjectAPI::getMemberNames(std::vector<std::string>& nameVector) const {
    const NpapiBrowserHostPtr host = m_browser.lock();
    if (!host) return;
    // Names are gathered in a local list first, so a failure during enumeration leaves the
    // caller's list as it was.
    std::vector<std::string> names;
    if (!host->isMainThread()) {
        names = marshalGetMemberNames(host);
    } else if (m_isOwnObject) {
        if (const JSAPIPtr link = liveLink()) link->getMemberNames(names);
    } else {
        NPIdentifier* ids = nullptr;
        uint32_t count = 0;
        // On this early return the browser has handed over no identifier array, so there is
        // nothing to free.
        if (!m_object || !host->Enumerate(m_object.get(), &ids, &count)) return;
        // The array came from the browser and must go back through MemFree on both ways out;
        // growing the list or reading a name may throw.
        try {
            names.reserve(count);
            for (uint32_t i = 0; i < count; ++i) names.push_back(host->MemberName(ids[i]));
        } catch (...) {
            host->MemFree(ids);
            throw;
        }
        host->MemFree(ids);
    }
    // Appended: the caller's list keeps what it holds.
    nameVector.insert(nameVector.end(), names.begin(), names.end());
}

// Counts without reading a single name: the identifier array is freed at once and only the count
// is kept. A missing host, object or link, or a refused enumeration, gives 0.
std::size_t NPObjectAPI::getMemberCount() const {
    const NpapiBrowserHostPtr host = m_browser.lock();
    if (!host) return 0;
    if (!host->isMainThread()) return marshalGetMemberCount(host);
    if (m_isOwnObject) {
        const JSAPIPtr link = liveLink();
        return link ? link->getMemberCount() : 0;
    }
    NPIdentifier* ids = nullptr;
    uint32_t count = 0;
    if (!m_object || !host->Enumerate(m_object.get(), &ids, &count)) return 0;
    host->MemFree(ids);
    return count;
}

// --- questions ---

bool NPObjectAPI::HasMethod(const std::string& methodName) const {
    const NpapiBrowserHostPtr host = m_browser.lock();
    if (!host) return false;
    if (!host->isMainThread()) return marshalHasMethod(host, methodName);
    // For an own object the answer comes from the link alone. If that has gone the answer is
    // false, and the browser is not asked.
    if (m_isOwnObject) {
        const JSAPIPtr link = liveLink();
        return link && link->HasMethod(methodName);
    }
    return m_object &&
           host->HasMethod(m_object.get(), host->GetStringIdentifier(methodName.c_str()));
}

bool NPObjectAPI::HasProperty(const std::string& propertyName) const {
    const NpapiBrowserHostPtr host = m_browser.lock();
    if (!host) return false;
    if (!host->isMainThread()) return marshalHasProperty(host, propertyName);
    if (m_isOwnObject) {
        const JSAPIPtr link = liveLink();
        return link && link->HasProperty(propertyName);
    }
    return m_object &&
           host->HasProperty(m_object.get(), host->GetStringIdentifier(propertyName.c_str()));
}

bool NPObjectAPI::HasProperty(int idx) const {
    // Carried to the main thread like every other browser call.
    const NpapiBrowserHostPtr host = m_browser.lock();
    if (!host) return false;
    if (!host->isMainThread()) return marshalHasProperty(host, idx);
    if (m_isOwnObject) {
        const JSAPIPtr link = liveLink();
        return link && link->HasProperty(idx);
    }
    // The index goes to the browser as an integer identifier, with no detour through text.
    return m_object && host->HasProperty(m_object.get(), host->GetIntIdentifier(idx));
}

// --- properties ---

variant NPObjectAPI::GetProperty(const std::string& propertyName) {
    const NpapiBrowserHostPtr host = m_browser.lock();
    if (!host) return variant();
    if (!host->isMainThread()) return marshalGetProperty(host, propertyName);
    if (m_isOwnObject) {
        const JSAPIPtr link = liveLink();
        return link ? link->GetProperty(propertyName) : variant(false);
    }
    ScopedNPVariants result(*host, 1);
    if (!m_object ||
        !host->GetProperty(m_object.get(), host->GetStringIdentifier(propertyName.c_str()),
                           &result[0]))
        throw script_error(propertyName);
    // Converted while `result` is still in scope, since the browser's value belongs to that
    // holder.
    return host->getVariant(&result[0]);
}

void NPObjectAPI::SetProperty(const std::string& propertyName, const variant& value) {
    const NpapiBrowserHostPtr host = m_browser.lock();
    if (!host) return;
    if (!host->isMainThread()) return marshalSetProperty(host, propertyName, value);
    if (m_isOwnObject) {
        if (const JSAPIPtr link = liveLink()) link->SetProperty(propertyName, value);
        return;
    }
    // Converting the value may run page script, which may let go of this handle.
    const JSAPIPtr self = weak_from_this().lock();
    ScopedNPVariants converted(*host, 1);
    host->getNPVariant(&converted[0], value);
    // m_object is tested after the conversion, not before it, so the test sees the handle as page
    // script left it.
    if (!m_object ||
        !host->SetProperty(m_object.get(), host->GetStringIdentifier(propertyName.c_str()),
                           &converted[0]))
        throw script_error(propertyName);
}

void NPObjectAPI::RemoveProperty(const std::string& propertyName) {
    const NpapiBrowserHostPtr host = m_browser.lock();
    if (!host) return;
    if (!host->isMainThread()) return marshalRemoveProperty(host, propertyName);
    if (m_isOwnObject) {
        if (const JSAPIPtr link = liveLink()) link->RemoveProperty(propertyName);
        return;
    }
    // A refused removal throws just as a refused write does; only a missing host or link passes in
    // silence.
    if (!m_object ||
        !host->RemoveProperty(m_object.get(), host->GetStringIdentifier(propertyName.c_str())))
        throw script_error(propertyName);
}

// A live link takes the index as it is, on the calling thread. Otherwise the index becomes a name,
// 3 turning into "3", and the overload for names does the host and thread checks. An own object
// whose link has gone also takes that way and ends in the neutral answer there.
variant NPObjectAPI::GetProperty(int idx) {
    if (const JSAPIPtr link = liveLink()) return link->GetProperty(idx);
    return GetProperty(std::to_string(idx));
}

void NPObjectAPI::SetProperty(int idx, const variant& value) {
    if (const JSAPIPtr link = liveLink()) return link->SetProperty(idx, value);
    SetProperty(std::to_string(idx), value);
}

void NPObjectAPI::RemoveProperty(int idx) {
    if (const JSAPIPtr link = liveLink()) return link->RemoveProperty(idx);
    RemoveProperty(std::to_string(idx));
}

// --- calls ---

variant NPObjectAPI::Invoke(const std::string& methodName, const VariantList& args) {
    const NpapiBrowserHostPtr host = m_browser.lock();
    if (!host) return variant(false);
    if (!host->isMainThread()) return marshalInvoke(host, methodName, args);
    if (m_isOwnObject) {
        const JSAPIPtr link = liveLink();
        return link ? link->Invoke(methodName, args) : variant(false);
    }
    // Converting the arguments may run page script, which may let go of this handle.
    const JSAPIPtr self = weak_from_this().lock();
    // One slot for each argument: with three arguments, slots 0 to 2 are filled in order and
    // `count` is 3. The holder outlives the call, so the browser reads values that are still
    // there.
    ScopedNPVariants converted(*host, args.size());
    for (std::size_t i = 0; i < args.size(); ++i) host->getNPVariant(&converted[i], args[i]);
    ScopedNPVariants result(*host, 1);
    const uint32_t count = static_cast<uint32_t>(args.size());
    // The && keeps a null object from reaching the browser; it then counts as a failed call and
    // throws below.
    const bool called =
        m_object &&
        (methodName.empty()
             ? host->InvokeDefault(m_object.get(), converted.data(), count, &result[0])
             : host->Invoke(m_object.get(), host->GetStringIdentifier(methodName.c_str()),
                            converted.data(), count, &result[0]));
    if (!called) throw script_error(methodName);
    return host->getVariant(&result[0]);
}

variant NPObjectAPI::Construct(const VariantList& args) {
    const NpapiBrowserHostPtr host = m_browser.lock();
    if (!host) return variant(false);
    if (!host->isMainThread()) return marshalConstruct(host, args);
    if (m_isOwnObject) {
        const JSAPIPtr link = liveLink();
        return link ? link->Construct(args) : variant(false);
    }
    const JSAPIPtr self = weak_from_this().lock();  // as in Invoke
    ScopedNPVariants converted(*host, args.size());
    for (std::size_t i = 0; i < args.size(); ++i) host->getNPVariant(&converted[i], args[i]);
    ScopedNPVariants result(*host, 1);
    // Works as Invoke does, but there is no method name to report, so the error carries a fixed
    // word.
    if (!m_object || !host->Construct(m_object.get(), converted.data(),
                                      static_cast<uint32_t>(args.size()), &result[0]))
        throw script_error("constructor");
    return host->getVariant(&result[0]);
}

// --- events ---

void NPObjectAPI::callHandler(const NpapiBrowserHostPtr& host, NPObject* delegate,
                              const JSObjectPtr& handler, const VariantList& args,
                              NPVariant* params, uint32_t paramCount) {
    // The try block surrounds a single handler, so one that fails is logged and the loop in
    // callMultipleFunctions goes on to the next.
    try {
        const NPObjectAPI* page = dynamic_cast<const NPObjectAPI*>(handler.get());
        if (page && page->m_isOwnObject) {
            // The plug-in's own object: called now, without a detour through the page.
            if (const JSAPIPtr link = page->liveLink()) link->Invoke(std::string(), args);
            return;
        }
        ScopedNPVariants slot(*host, 2);  // the handler, the delegate's result
        host->getNPVariant(&slot[0], variant(handler));
        // params[1] only borrows the value that slot[0] holds. It is set to void again on both
        // ways out, so that two holders never refer to the same value when they are destroyed.
        params[1] = slot[0];
        host->InvokeDefault(delegate, params, paramCount, &slot[1]);
        VOID_TO_NPVARIANT(params[1]);
    } catch (...) {
        VOID_TO_NPVARIANT(params[1]);
        Log::currentException("NPObjectAPI", "An event handler could not be called", __FILE__,
                              __LINE__, __func__);
    }
}

void NPObjectAPI::callMultipleFunctions(const std::string& name, const VariantList& args,
                                        const std::vector<JSObjectPtr>& direct,
                                        const std::vector<JSObjectPtr>& interfaces) {
    const NpapiBrowserHostPtr host = m_browser.lock();
    if (!host) throw script_error("Error calling handlers");
    if (!host->isMainThread())
        return marshalCallMultipleFunctions(host, name, args, direct, interfaces);
    // Held in a local for the whole run, so the delegate handle stays alive while handlers
    // execute. Without a delegate or its browser object, script_error is thrown before any handler
    // is called.
    const NPObjectAPIPtr delegate =
        boost::dynamic_pointer_cast<NPObjectAPI>(host->getDelayedInvokeDelegate());
    if (!delegate || !delegate->getNPObject())
        throw script_error("Error calling handlers (delegate disappeared)");

    // (delay, handler, arguments[, event name]) for the page's helper.
    ScopedNPVariants params(*host, 4);
    // Slot 0 is the delay of 0, slot 1 is filled by callHandler for each handler in turn, and
    // slots 2 and 3 are converted once and shared by all handlers.
    INT32_TO_NPVARIANT(0, params[0]);
    host->getNPVariant(&params[2], variant(args));
    host->getNPVariant(&params[3], variant(name));
    // Direct handlers pass a count of 3, which leaves the event name out; interface handlers pass
    // 4 and so include it.
    for (const JSObjectPtr& handler : direct)
        callHandler(host, delegate->getNPObject(), handler, args, params.data(), 3);
    for (const JSObjectPtr& handler : interfaces)
        callHandler(host, delegate->getNPObject(), handler, args, params.data(), 4);
}

}  // namespace Npapi
}  // namespace PF
