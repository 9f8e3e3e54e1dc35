/*
 * Carries the browser's calls on a script object through to a scriptable object and brings values
 * and errors back. A class record entry casts the NPObject and forwards to the member of the same
 * name, which runs its work as a lambda inside guarded(). There the host and the scriptable object
 * are locked from weak pointers, the identifier is turned into a name or index, and the result
 * goes out through answer(). Since that work can run page script, m_valid is tested again after
 * it, while m_entries and m_deallocated decide whether _Deallocate or the outermost EntryFrame
 * deletes the object.
 */
#include "NpapiCore/NPJavascriptObject.h"

#include <boost/make_shared.hpp>
#include <cstdint>
#include <exception>
#include <typeinfo>

#include "NpapiCore/NpapiBrowserHost.h"
#include "PluginAuto/log4cplus/Log.h"

namespace PF {
namespace Npapi {

namespace {

const char* const addEventListenerName = "addEventListener";
const char* const removeEventListenerName = "removeEventListener";
const char* const getLastExceptionName = "getLastException";

// HasProperty relies on this test, while GetProperty and Enumeration spell the same three names
// out themselves; a further built-in member has to be added in all of these places.
bool isOwnMember(const std::string& name) {
    return name == addEventListenerName || name == removeEventListenerName ||
           name == getLastExceptionName;
}

NPJavascriptObject* self(NPObject* npobj) {
    return static_cast<NPJavascriptObject*>(npobj);
}

// The name of a string identifier: the module's kept name, with no copy, where it has one;
// else the browser's text, held in `spare`.
const std::string& stringMember(const NpapiBrowserHost& host, NPIdentifier name,
                                std::string& spare) {
    // The reference returned points either to the name the host keeps or into `spare`, so a caller
    // must hold both the host and `spare` for as long as it uses the name.
    if (const std::string* known = host.IdentifierName(name)) return *known;
    spare = host.StringFromIdentifier(name);
    return spare;
}

// For the entries that answer nothing: what escapes is logged, never thrown into the browser.
void logEscaped(const char* entry) noexcept {
    Log::currentException("NPJavascriptObject", entry, __FILE__, __LINE__, __func__);
}

}  // namespace

// Static, so one text is shared by all objects: an error raised through one can be read through
// another, and the next error replaces it.
variant NPJavascriptObject::NPO_getLastException::m_msg;

// The initialisers are matched by position. _HasMethod, _HasProperty and _RemoveProperty have the
// same signature, as have _Deallocate and _Invalidate, so the compiler would accept them swapped.
NPClass NPJavascriptObject::NPJavascriptObjectClass = {
    NP_CLASS_STRUCT_VERSION_CTOR,        NPJavascriptObject::_Allocate,
    NPJavascriptObject::_Deallocate,     NPJavascriptObject::_Invalidate,
    NPJavascriptObject::_HasMethod,      NPJavascriptObject::_Invoke,
    NPJavascriptObject::_InvokeDefault,  NPJavascriptObject::_HasProperty,
    NPJavascriptObject::_GetProperty,    NPJavascriptObject::_SetProperty,
    NPJavascriptObject::_RemoveProperty, NPJavascriptObject::_Enumeration,
    NPJavascriptObject::_Construct,
};

// --- creation and lifetime ---

NPJavascriptObject::NPJavascriptObject()
    : m_sharedRef(boost::make_shared<ShareableReference<NPJavascriptObject>>(this)) {
    // isNPJavaScriptObject recognises the plug-in's own objects by this pointer. The count of 1 is
    // the creation reference, which belongs to whoever asked for the object.
    _class = &NPJavascriptObjectClass;
    referenceCount = 1;
}

// The object owns the function strongly and the function gets only a weak reference back; a strong
// one would form a cycle. Later reads return the same function object, so the page can compare two
// reads.
template <class Function>
JSAPIPtr NPJavascriptObject::ownFunction(boost::shared_ptr<Function>& function) {
    // Made when the page first reads it: most objects (every function object among them) are
    // never asked for these, and a function object costs a member table of its own.
    if (!function) function = boost::make_shared<Function>(m_sharedRef);
    return function;
}

// Gives back the reference NewObject had the host retain. If the host or the scriptable object has
// already gone, there is nothing left to release.
NPJavascriptObject::~NPJavascriptObject() {
    if (!m_autoRelease) return;
    const NpapiBrowserHostPtr host = m_host.lock();
    const JSAPIPtr api = m_api.lock();
    if (host && api) host->releaseJSAPIPtr(api);
}

// The object is made by the browser, which calls _Allocate through the class record, so the
// constructor can take no arguments and the scriptable object and host are set afterwards. With
// autoRelease, m_api must stay the same from here on, because the destructor releases whatever
// m_api refers to then.
NPJavascriptObject* NPJavascriptObject::NewObject(const NpapiBrowserHostPtr& host,
                                                  const JSAPIWeakPtr& api, bool autoRelease) {
    NPObject* created = host->CreateObject(&NPJavascriptObjectClass);
    if (!created) return nullptr;
    NPJavascriptObject* object = self(created);
    object->setAPI(api, host);
    object->m_autoRelease = autoRelease;
    if (autoRelease) {
        // If the scriptable object has already gone, nothing is retained; the destructor's lock of
        // the same weak pointer then fails too, so retain and release stay paired.
        if (const JSAPIPtr strong = api.lock()) host->retainJSAPIPtr(strong);
    }
    return object;
}

bool NPJavascriptObject::isNPJavaScriptObject(const NPObject* npo) {
    return npo && npo->_class == &NPJavascriptObjectClass;
}

void NPJavascriptObject::setAPI(const JSAPIWeakPtr& api, const NpapiBrowserHostPtr& host) {
    m_api = api;
    m_host = host;
}

// The strong pointer returned keeps the scriptable object alive while the caller holds it, even if
// page script run by the call drops the other references.
JSAPIPtr NPJavascriptObject::getAPI() const {
    JSAPIPtr api = m_api.lock();
    if (!api) throw std::bad_cast();
    return api;
}

NpapiBrowserHostPtr NPJavascriptObject::getHost() {
    NpapiBrowserHostPtr host = m_host.lock();
    if (!host) {
        // Without its host the object can do no more work, so it is marked invalid before the
        // throw; later entries then stop at the isUsable test in guarded.
        Invalidate();
        throw std::bad_cast();
    }
    return host;
}

bool NPJavascriptObject::isUsable() const {
    return m_valid && !m_api.expired() && !m_host.expired();
}

void NPJavascriptObject::Invalidate() {
    // Cleared before the scriptable object is told, so an entry reached from its invalidate()
    // already finds this object unusable.
    m_valid = false;
    try {
        if (const JSAPIPtr api = m_api.lock()) api->invalidate();
    } catch (const std::bad_cast&) {
    }
}

// --- the common frame ---

bool NPJavascriptObject::raise(const char* message) noexcept {
    bool raised = false;
    try {
        // A deallocated object is no object of the browser's any more.
        const NpapiBrowserHostPtr host = m_deallocated ? NpapiBrowserHostPtr() : m_host.lock();
        // Set before the text is stored, so a failure to store it does not change the answer. The
        // text is stored even when no browser took the exception, and getLastException can still
        // report it.
        raised = host && host->SetException(this, message);
        NPO_getLastException::m_msg = std::string(message);
    } catch (...) {
        logEscaped("Raising a script exception");
    }
    return raised;
}

NPJavascriptObject::EntryFrame::EntryFrame(NPJavascriptObject& object) : m_object(object) {
    ++m_object.m_entries;
}

NPJavascriptObject::EntryFrame::~EntryFrame() {
    // Only the outermost entry may delete. If an invoke runs script that enters the object again,
    // the count is 2; a deallocation there only sets the flag, the inner return leaves 1, and the
    // outer return reaches 0 and deletes.
    if (--m_object.m_entries > 0 || !m_object.m_deallocated) return;
    try {
        // m_object is a dangling reference after this, so nothing below may use it; the handler
        // logs without touching the object.
        delete &m_object;
    } catch (...) {
        logEscaped("Deallocating a page-visible object after its last entry");
    }
}

void NPJavascriptObject::deallocateAfterEntries() {
    // With this flag raise() no longer passes the object to the browser and so returns false; the
    // running entry therefore answers false, even a call. Clearing m_valid is what makes guarded
    // and answer() throw object_invalidated.
    m_deallocated = true;
    m_valid = false;
    m_sharedRef.reset();  // the host's wrapper cache and the own members see it gone
}

void NPJavascriptObject::answer(const NpapiBrowserHostPtr& host, NPVariant* result,
                                const variant& value) {
    // Tested before the conversion, since getNPVariant may create browser objects or strings, and
    // an instance that has gone would have no one to release them.
    if (!m_valid) throw object_invalidated();
    host->getNPVariant(result, value);
}

// The order of the handlers matters: std::bad_cast derives from std::exception, so it must be
// caught first, or a failed conversion would be raised as a script exception instead of a plain
// false.
template <class Body>
bool NPJavascriptObject::guarded(Body body, Entry entry, uint32_t* countOnError) {
    // An object that is already unusable answers false here without raising anything; the script
    // error below is for one that becomes unusable while body runs.
    if (!isUsable()) return false;
    // Until the end of this call, also when the browser deallocates the object meanwhile: the
    // handlers below still use it.
    const EntryFrame frame(*this);
    bool raised = false;
    try {
        const bool answered = body();
        // Invalidated or deallocated meanwhile (its instance destroyed by page script the entry
        // ran): the script error, whatever the member did.
        if (!m_valid) throw object_invalidated();
        return answered;
    } catch (const script_error& e) {
        // A failed enumeration must not leave a count that makes the browser read identifiers that
        // were not delivered.
        if (countOnError) *countOnError = 0;
        raised = raise(e.what());
    } catch (const std::bad_cast&) {
        // A scriptable object or host that has gone, or a value that does not convert.
        if (countOnError) *countOnError = 0;
    } catch (const std::exception& e) {
        if (countOnError) *countOnError = 0;
        raised = raise(e.what());
    } catch (...) {
        if (countOnError) *countOnError = 0;
        raised = raise("Unknown exception");
    }
    // WebKit and Chromium throw their own "Error calling method on NPObject." over the pending
    // exception when a method entry answers false, so a method answers true (its result void)
    // and every browser throws the module's text. A property entry answers false: there the
    // browsers throw the pending text either way. Without a pending exception (none raised, or
    // the browser could not take it) a method answers false, or the page would see a success.
    return raised && entry == Entry::call;
}

VariantList NPJavascriptObject::arguments(const NpapiBrowserHostPtr& host, const NPVariant* args,
                                          uint32_t argCount) const {
    // Converted in call order, before the member runs: an argument that throws ends the entry with
    // the member not called. With argCount 0, args is not read.
    VariantList list;
    list.reserve(argCount);
    for (uint32_t i = 0; i < argCount; ++i) list.push_back(host->getVariant(&args[i]));
    return list;
}

// --- the members ---

bool NPJavascriptObject::HasMethod(NPIdentifier name) {
    // A method offered as a function object is denied here, so that the browser reads it as a
    // property and calls the object it gets. HasProperty gives the opposite answer for the same
    // name, and the two must stay in step.
    return guarded([&] {
        const std::string member = getHost()->MemberName(name);
        if (member == "toString") return true;
        const JSAPIPtr api = getAPI();
        return !api->HasMethodObject(member) && api->HasMethod(member);
    });
}

bool NPJavascriptObject::invokeNamed(const std::string& name, const NPVariant* args,
                                     uint32_t argCount, NPVariant* result) {
    // The host is held in a local across Invoke, which may run page script that destroys the
    // instance; it is still needed afterwards to convert the value.
    const NpapiBrowserHostPtr host = getHost();
    const variant value = getAPI()->Invoke(name, arguments(host, args, argCount));
    answer(host, result, value);
    return true;
}

bool NPJavascriptObject::Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
                                NPVariant* result) {
    // Set before guarded, because an unusable object returns at once and a raised error answers
    // true: in both cases the browser must find a void result, not uninitialised memory.
    VOID_TO_NPVARIANT(*result);
    return guarded([&] { return invokeNamed(getHost()->MemberName(name), args, argCount, result); },
                   Entry::call);
}

bool NPJavascriptObject::InvokeDefault(const NPVariant* args, uint32_t argCount,
                                       NPVariant* result) {
    VOID_TO_NPVARIANT(*result);
    return guarded([&] { return invokeNamed(std::string(), args, argCount, result); }, Entry::call);
}

bool NPJavascriptObject::HasProperty(NPIdentifier name) {
    return guarded([&] {
        const NpapiBrowserHostPtr host = getHost();
        const JSAPIPtr api = getAPI();
        // An integer identifier is an array index and has no text, so it goes to the index
        // overload before any name is looked up.
        if (!host->IdentifierIsString(name)) return api->HasProperty(host->IntFromIdentifier(name));
        std::string spare;
        const std::string& member = stringMember(*host, name, spare);
        // The order decides the answer: the built-in members come before the scriptable object's
        // own, and function objects before plain methods, since a name of the first kind may also
        // answer true to HasMethod.
        if (isOwnMember(member)) return true;
        if (member == "toString") return false;  // a method for the browser
        if (api->HasMethodObject(member)) return true;
        if (api->HasMethod(member)) return false;  // a method without a function object
        return api->HasProperty(member);
    });
}

bool NPJavascriptObject::GetProperty(NPIdentifier name, NPVariant* result) {
    return guarded([&] {
        const NpapiBrowserHostPtr host = getHost();
        const JSAPIPtr api = getAPI();
        variant value;
        if (!host->IdentifierIsString(name)) {
            value = api->GetProperty(host->IntFromIdentifier(name));
        } else {
            std::string spare;
            const std::string& member = stringMember(*host, name, spare);
            // Tested in the same order as in HasProperty, so a scriptable object's member with one
            // of these names is hidden by the built-in one.
            if (member == addEventListenerName)
                value = ownFunction(m_addEventFunc);
            else if (member == removeEventListenerName)
                value = ownFunction(m_removeEventFunc);
            else if (member == getLastExceptionName)
                value = ownFunction(m_getLastExceptionFunc);
            else if (api->HasMethodObject(member))
                value = api->GetMethodObject(member);
            else
                value = api->GetProperty(member);
        }
        answer(host, result, value);
        return true;
    });
}

bool NPJavascriptObject::SetProperty(NPIdentifier name, const NPVariant* value) {
    return guarded([&] {
        const NpapiBrowserHostPtr host = getHost();
        // Converted before anything is changed: a value that does not convert ends the entry with
        // the property untouched.
        const variant argument = host->getVariant(value);
        const JSAPIPtr api = getAPI();
        if (!host->IdentifierIsString(name)) {
            api->SetProperty(host->IntFromIdentifier(name), argument);
            return true;
        }
        std::string spare;
        const std::string& member = stringMember(*host, name, spare);
        // Function objects are read-only for the page; the script_error reaches it as an
        // exception, where a plain false would carry no reason.
        if (api->HasMethodObject(member)) throw script_error("This property cannot be changed");
        api->SetProperty(member, argument);
        return true;
    });
}

bool NPJavascriptObject::RemoveProperty(NPIdentifier name) {
    return guarded([&] {
        const NpapiBrowserHostPtr host = getHost();
        const JSAPIPtr api = getAPI();
        if (!host->IdentifierIsString(name)) {
            api->RemoveProperty(host->IntFromIdentifier(name));
            return true;
        }
        std::string spare;
        api->RemoveProperty(stringMember(*host, name, spare));
        return true;
    });
}

bool NPJavascriptObject::Enumeration(NPIdentifier** value, uint32_t* count) {
    return guarded(
        [&] {
            const NpapiBrowserHostPtr host = getHost();
            std::vector<std::string> names;
            getAPI()->getMemberNames(names);
            names.push_back(addEventListenerName);
            names.push_back(removeEventListenerName);
            names.push_back(getLastExceptionName);
            NPIdentifier* ids = nullptr;
            // MemAlloc takes a 32-bit size, so the product must fit: with 8-byte identifiers the
            // limit is 536870911 names. Beyond it ids stays null and the failure path below is
            // taken.
            if (names.size() <= UINT32_MAX / sizeof(NPIdentifier))
                ids = static_cast<NPIdentifier*>(
                    host->MemAlloc(static_cast<uint32_t>(names.size() * sizeof(NPIdentifier))));
            if (!ids) {
                Log::error("NPJavascriptObject",
                           "No browser memory for the " + std::to_string(names.size()) +
                               " member names: the enumeration fails",
                           __FILE__, __LINE__, __func__);
                *value = nullptr;
                *count = 0;
                // No exception is raised on this path; the outputs are already an empty list. On
                // success the array passes to the browser, which frees it with its own allocator,
                // hence MemAlloc rather than new.
                return false;
            }
            for (std::size_t i = 0; i < names.size(); ++i)
                ids[i] = host->GetStringIdentifier(names[i].c_str());
            *value = ids;
            *count = static_cast<uint32_t>(names.size());
            return true;
        },
        Entry::other, count);
}

// Follows the same path as invokeNamed: arguments converted, the host held during the call, and
// the value sent through answer() in case the constructor's work invalidated the object.
bool NPJavascriptObject::Construct(const NPVariant* args, uint32_t argCount, NPVariant* result) {
    VOID_TO_NPVARIANT(*result);
    return guarded(
        [&] {
            const NpapiBrowserHostPtr host = getHost();
            const variant value = getAPI()->Construct(arguments(host, args, argCount));
            answer(host, result, value);
            return true;
        },
        Entry::call);
}

// --- the class record's entries ---

NPObject* NPJavascriptObject::_Allocate(NPP, NPClass*) {
    // An exception must not cross into the browser's code; null tells it that no object was made,
    // and NewObject passes that on as its own null.
    try {
        return new NPJavascriptObject();
    } catch (...) {
        logEscaped("Allocating a page-visible object");
        return nullptr;
    }
}

void NPJavascriptObject::_Deallocate(NPObject* npobj) {
    try {
        NPJavascriptObject* object = self(npobj);
        // The browser can let go of the object from page script that one of its entries is
        // running. Deleting it then would pull it from under that entry's frame, so the deletion
        // is left to EntryFrame.
        if (object->m_entries > 0)
            object->deallocateAfterEntries();
        else
            delete object;
    } catch (...) {
        logEscaped("Deallocating a page-visible object");
    }
}

void NPJavascriptObject::_Invalidate(NPObject* npobj) {
    try {
        self(npobj)->Invalidate();
    } catch (...) {
        logEscaped("Invalidating a page-visible object");
    }
}

// This and the forwarders below need no try block of their own, because guarded ends the
// exceptions of the member they call.
bool NPJavascriptObject::_HasMethod(NPObject* npobj, NPIdentifier name) {
    return self(npobj)->HasMethod(name);
}

bool NPJavascriptObject::_Invoke(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                 uint32_t argCount, NPVariant* result) {
    return self(npobj)->Invoke(name, args, argCount, result);
}

bool NPJavascriptObject::_InvokeDefault(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                        NPVariant* result) {
    return self(npobj)->InvokeDefault(args, argCount, result);
}

bool NPJavascriptObject::_HasProperty(NPObject* npobj, NPIdentifier name) {
    return self(npobj)->HasProperty(name);
}

bool NPJavascriptObject::_GetProperty(NPObject* npobj, NPIdentifier name, NPVariant* result) {
    return self(npobj)->GetProperty(name, result);
}

bool NPJavascriptObject::_SetProperty(NPObject* npobj, NPIdentifier name, const NPVariant* value) {
    return self(npobj)->SetProperty(name, value);
}

bool NPJavascriptObject::_RemoveProperty(NPObject* npobj, NPIdentifier name) {
    return self(npobj)->RemoveProperty(name);
}

bool NPJavascriptObject::_Enumeration(NPObject* npobj, NPIdentifier** value, uint32_t* count) {
    return self(npobj)->Enumeration(value, count);
}

bool NPJavascriptObject::_Construct(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                    NPVariant* result) {
    return self(npobj)->Construct(args, argCount, result);
}

// --- the function objects ---

NPJavascriptObject::NPO_member::NPO_member(const WeakRef& owner, const std::string& name)
    : JSFunction(JSAPIWeakPtr(), name, 0), m_owner(owner) {}

// The weak reference expires when the owner is deleted or deallocated during an entry; isUsable
// also rejects an owner that is still in memory but invalidated.
NPJavascriptObject& NPJavascriptObject::NPO_member::usableOwner() const {
    const SharedRef owner = m_owner.lock();
    if (!owner || !owner->get()->isUsable()) throw invalid_arguments();
    return *owner->get();
}

NPJavascriptObject::NPO_addEventListener::NPO_addEventListener(const WeakRef& owner)
    : NPO_member(owner, "attachEvent") {}

NPJavascriptObject::NPO_removeEventListener::NPO_removeEventListener(const WeakRef& owner)
    : NPO_member(owner, "detachEvent") {}

NPJavascriptObject::NPO_getLastException::NPO_getLastException(const WeakRef& owner)
    : NPO_member(owner, "getLastException") {}

namespace {

// (type, handler[, capture]) of an event listener call: the event name and the handler.
template <class Register>
variant listenerCall(const VariantList& args, Register apply) {
    // A third argument, the capture flag of the DOM call, is accepted but not used.
    if (args.size() != 2 && args.size() != 3) throw invalid_arguments();
    try {
        // The page's "click" becomes "onclick". Adding and removing both build the name here, so a
        // handler is looked up under the name it was registered with.
        const std::string event = "on" + args[0].convert_cast<std::string>();
        JSObjectPtr handler = args[1].convert_cast<JSObjectPtr>();
        apply(event, handler);
        return variant();
    } catch (const std::bad_cast& e) {
        // As a bad_cast this would make guarded answer false without a text; rethrown as
        // invalid_arguments it keeps the reason of the failed conversion.
        throw invalid_arguments(e.what());
    }
}

}  // namespace

variant NPJavascriptObject::NPO_addEventListener::exec(const VariantList& args) {
    NPJavascriptObject& owner = usableOwner();
    return listenerCall(args, [&owner](const std::string& event, JSObjectPtr& handler) {
        owner.getAPI()->registerEventMethod(event, handler);
    });
}

variant NPJavascriptObject::NPO_removeEventListener::exec(const VariantList& args) {
    NPJavascriptObject& owner = usableOwner();
    return listenerCall(args, [&owner](const std::string& event, JSObjectPtr& handler) {
        owner.getAPI()->unregisterEventMethod(event, handler);
    });
}

// Does not ask for a usable owner, unlike the two listener functions: the text is static, so it
// can still be read after the owner has gone.
variant NPJavascriptObject::NPO_getLastException::exec(const VariantList&) {
    return m_msg;
}

}  // namespace Npapi
}  // namespace PF
