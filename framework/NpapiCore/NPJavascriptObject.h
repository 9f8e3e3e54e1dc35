#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <string>

#include "NpapiCore/ShareableReference.h"
#include "ScriptingCore/JSFunction.h"
#include "npapi/npapi_runtime.h"

namespace PF {
namespace Npapi {

class NpapiBrowserHost;
typedef boost::shared_ptr<NpapiBrowserHost> NpapiBrowserHostPtr;
typedef boost::weak_ptr<NpapiBrowserHost> NpapiBrowserHostWeakPtr;

// The browser script object through which page script reaches one scriptable object of the
// plug-in. The browser calls its class record's entries; each becomes the matching JSAPI
// operation, with identifiers turned into names or indexes and values converted both ways.
// Methods that the scriptable object offers as function objects are properties for the
// browser: reading one gives the function object, which the page then calls. Every such object
// also has "addEventListener", "removeEventListener" and "getLastException".
//
// No exception leaves an entry: a script error, or any other exception, becomes the page's
// script exception with its text (also kept as the last exception); then invoke, invokeDefault
// and construct answer true with a void result, since WebKit and Chromium throw a generic error
// of their own over the pending one when a method answers false, and the other entries answer
// false. A failed conversion or a scriptable object that has gone answers false without one.
//
// The browser owns the object through its reference count; the object holds the scriptable
// object and the host weakly. An entry may run page script, and a browser that destroys the
// instance meanwhile may call the class's invalidate and deallocate entries while the object's
// own entry is on the stack: the object then stays in memory until its outermost entry
// returns, and that entry answers the script error "This object is no longer valid" in place
// of a value (through the browser only while the object is not deallocated). Main thread only.
class NPJavascriptObject : public NPObject {
public:
    typedef boost::shared_ptr<ShareableReference<NPJavascriptObject>> SharedRef;
    typedef boost::weak_ptr<ShareableReference<NPJavascriptObject>> WeakRef;

    static NPClass NPJavascriptObjectClass;

    // A new object over `api` with the one reference of its creation, or null when the browser
    // makes none. With autoRelease the host keeps `api` alive while the object lives.
    static NPJavascriptObject* NewObject(const NpapiBrowserHostPtr& host, const JSAPIWeakPtr& api,
                                         bool autoRelease);
    static bool isNPJavaScriptObject(const NPObject* npo);

    virtual ~NPJavascriptObject();

    void setAPI(const JSAPIWeakPtr& api, const NpapiBrowserHostPtr& host);
    // std::bad_cast when the scriptable object has gone.
    JSAPIPtr getAPI() const;
    JSAPIWeakPtr getWeakAPI() const { return m_api; }
    // std::bad_cast when the host has gone, after this object has been invalidated.
    NpapiBrowserHostPtr getHost();
    // Expires when this object goes.
    WeakRef getWeakReference() const { return m_sharedRef; }
    // Valid, and both the scriptable object and the host still there.
    bool isUsable() const;

    void Invalidate();
    bool HasMethod(NPIdentifier name);
    bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result);
    bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result);
    bool HasProperty(NPIdentifier name);
    bool GetProperty(NPIdentifier name, NPVariant* result);
    bool SetProperty(NPIdentifier name, const NPVariant* value);
    bool RemoveProperty(NPIdentifier name);
    bool Enumeration(NPIdentifier** value, uint32_t* count);
    bool Construct(const NPVariant* args, uint32_t argCount, NPVariant* result);

    // The three members every page-visible object has. Each holds its owner weakly: a call
    // after the owner has gone fails with "Invalid Arguments".
    class NPO_member : public JSFunction {
    public:
        NPO_member(const WeakRef& owner, const std::string& name);

    protected:
        // The owner while it is usable; invalid_arguments otherwise.
        NPJavascriptObject& usableOwner() const;

    private:
        WeakRef m_owner;
    };
    // (type, handler[, capture]): registers the handler for the event "on" + type.
    class NPO_addEventListener : public NPO_member {
    public:
        explicit NPO_addEventListener(const WeakRef& owner);
        variant exec(const VariantList& args) override;
    };
    class NPO_removeEventListener : public NPO_member {
    public:
        explicit NPO_removeEventListener(const WeakRef& owner);
        variant exec(const VariantList& args) override;
    };
    // The text of the last script error any page-visible object raised; empty before one.
    class NPO_getLastException : public NPO_member {
    public:
        explicit NPO_getLastException(const WeakRef& owner);
        variant exec(const VariantList& args) override;
        static variant m_msg;
    };

private:
    // One entry of the browser on the stack (see guarded); the last to return frees an object
    // the browser deallocated meanwhile.
    class EntryFrame {
    public:
        explicit EntryFrame(NPJavascriptObject& object);
        ~EntryFrame();
        EntryFrame(const EntryFrame&) = delete;
        EntryFrame& operator=(const EntryFrame&) = delete;

    private:
        NPJavascriptObject& m_object;
    };

    NPJavascriptObject();

    // The three entries that call (invoke, invokeDefault, construct) and the others.
    enum class Entry { call, other };
    // The common frame of the member entries: false at once for an unusable object, else
    // body's answer; every exception ends here. Once the browser holds the script exception
    // raised, a call answers true (its result void), the others false. While it runs the
    // object stays in memory.
    template <class Body>
    bool guarded(Body body, Entry entry = Entry::other, uint32_t* countOnError = nullptr);
    // The browser let go of the object while one of its entries runs: it is no longer usable
    // and no longer handed out; the outermost entry frees it.
    void deallocateAfterEntries();
    // An entry's value as its result; object_invalidated once the object has been invalidated
    // or deallocated during the entry (its instance gone): nothing is made for the browser then.
    // (guarded answers the same error for an entry without a value.)
    void answer(const NpapiBrowserHostPtr& host, NPVariant* result, const variant& value);
    // Raises `message` as the page's script exception and keeps it as the last exception;
    // false when no browser took it (the object deallocated, the host gone or shut down).
    bool raise(const char* message) noexcept;
    VariantList arguments(const NpapiBrowserHostPtr& host, const NPVariant* args,
                          uint32_t argCount) const;
    // One of the three members every object has, made on first use.
    template <class Function>
    JSAPIPtr ownFunction(boost::shared_ptr<Function>& function);
    bool invokeNamed(const std::string& name, const NPVariant* args, uint32_t argCount,
                     NPVariant* result);

    static NPObject* _Allocate(NPP npp, NPClass* aClass);
    static void _Deallocate(NPObject* npobj);
    static void _Invalidate(NPObject* npobj);
    static bool _HasMethod(NPObject* npobj, NPIdentifier name);
    static bool _Invoke(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                        uint32_t argCount, NPVariant* result);
    static bool _InvokeDefault(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                               NPVariant* result);
    static bool _HasProperty(NPObject* npobj, NPIdentifier name);
    static bool _GetProperty(NPObject* npobj, NPIdentifier name, NPVariant* result);
    static bool _SetProperty(NPObject* npobj, NPIdentifier name, const NPVariant* value);
    static bool _RemoveProperty(NPObject* npobj, NPIdentifier name);
    static bool _Enumeration(NPObject* npobj, NPIdentifier** value, uint32_t* count);
    static bool _Construct(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                           NPVariant* result);

    JSAPIWeakPtr m_api;
    NpapiBrowserHostWeakPtr m_host;
    bool m_valid = true;
    bool m_autoRelease = false;
    unsigned m_entries = 0;      // entries of the browser on the stack
    bool m_deallocated = false;  // the browser let go of it during an entry
    SharedRef m_sharedRef;
    boost::shared_ptr<NPO_addEventListener> m_addEventFunc;
    boost::shared_ptr<NPO_removeEventListener> m_removeEventFunc;
    boost::shared_ptr<NPO_getLastException> m_getLastExceptionFunc;
};

}  // namespace Npapi
}  // namespace PF
