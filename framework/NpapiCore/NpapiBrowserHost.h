#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <map>
#include <string>

#include "NpapiCore/NPObjectAPIRegistry.h"
#include "NpapiCore/NPObjectRef.h"
#include "NpapiCore/SafeQueue.h"
#include "NpapiCore/ShareableReference.h"
#include "PluginCore/Mac/MacPluginHost.h"
#include "ScriptingCore/BrowserHost.h"
#include "npapi/npapi_functions.h"

namespace PF {
namespace Npapi {

class NpapiPluginModule;
class NPJavascriptObject;
class NPObjectAPI;
typedef boost::shared_ptr<NPObjectAPI> NPObjectAPIPtr;

// The browser host of one NPAPI plug-in instance: its copy of the browser's function table and
// one typed wrapper per browser function, the page's window, document and plug-in element as
// page-object handles, script evaluation, proxy answers, the release of browser objects that
// other threads let go of, the one page-visible object per scriptable object, and the value
// conversions both ways.
//
// A wrapper whose browser entry is missing (the browser does not offer it, or the host has shut
// down) calls nothing and answers a fixed value. The per-instance wrappers go through the
// instance's own table; memory, identifiers and object references through the module's.
//
// Threads: made and used on the browser's main thread, which makes every browser call. Other
// threads may call deferred_release, objectReleaser, _scheduleAsyncCall and
// PluginThreadAsyncCall only, and carry everything else to the main thread through the base's
// scheduling. The last reference may go on any thread: what is still queued for release then
// goes back from the main thread's run loop.
//
// It is also the Mac window's browser (MacPluginHost): model negotiation, repaints and browser
// timers go through the instance's table, so after shutdown they reach no browser function.
class NpapiBrowserHost : public BrowserHost, public MacPluginHost {
public:
    // Held by a shared pointer from the start: handles and page-visible objects take one from
    // the host's weak self reference.
    // The module must outlive the host.
    NpapiBrowserHost(NpapiPluginModule* module, NPP npp);
    // The host keeps the module alive.
    NpapiBrowserHost(const boost::shared_ptr<NpapiPluginModule>& module, NPP npp);
    ~NpapiBrowserHost() override;

    // Copies the browser's table (as the module copies it) and takes the page's window, plug-in
    // element and document. A window or element the browser does not give stays empty.
    void setBrowserFuncs(const NPNetscapeFuncs* pFuncs);

    void* getContextID() const override { return m_npp; }
    NPP getNPP() const { return m_npp; }

    // Wrappers of the page's window, document and plug-in element: "Cannot find HTML window"
    // (std::runtime_error) without a window or element, "Cannot find HTML document" without a
    // document.
    DOM::WindowPtr getDOMWindow() override;
    DOM::DocumentPtr getDOMDocument() override;
    DOM::ElementPtr getDOMElement() override;
    JSObjectPtr getDOMWindowObject() override;

    // "Cannot find HTML window" (std::runtime_error) without a window; "Error executing
    // JavaScript code" (script_error) when the browser fails the evaluation.
    void evaluateJavaScript(const std::string& script) override;
    using BrowserHost::evaluateJavaScript;
    void Navigate(const std::string& url, const std::string& target) override;
    // The browser's answer for the URL first (its first entry, up to a ";"); the system's
    // settings when the browser cannot answer. A "DIRECT" answer, and an answer without
    // "host:port", leave the map alone and answer false.
    bool DetectProxySettings(std::map<std::string, std::string>& settings,
                             const std::string& url) override;

    // Empties the table first, so calls that the base's shutdown runs at once reach no
    // browser function; then the base's shutdown; then lets go of the window, element and
    // document, gives back the objects of the page-object handles still held elsewhere (on the
    // main thread), and releases every browser object still queued.
    void shutdown() override;

    // Any thread: gives one browser reference back, at once on the main thread, else the next
    // time the main thread releases (DoDeferredRelease). Never throws.
    void deferred_release(NPObject* object) noexcept;
    // Main thread: releases what other threads let go of; drops expired wrapper-cache entries.
    void DoDeferredRelease() override;
    // The browser's release function, for references that outlive the host. Any thread.
    NPN_ReleaseObjectProcPtr objectReleaser() const;

    // Main thread: the page-visible object for a scriptable object, with one reference for the
    // caller; the same object for as long as the browser holds it. With autoRelease the host
    // keeps the scriptable object alive for as long as the page-visible object lives. Null when
    // the browser makes no object, and after shutdown.
    NPObject* getJSAPIWrapper(const JSAPIWeakPtr& api, bool autoRelease = false);

    // Main thread: a new handle on a browser object, which holds its own reference until it goes
    // or this host shuts down (objects of page script kept by a worker go with the instance).
    NPObjectAPIPtr objectHandle(NPObject* object);

    // The page's window, document and plug-in element as handles; empty when the browser gave
    // none.
    const NPObjectAPIPtr& windowObject() const { return m_windowObject; }
    const NPObjectAPIPtr& documentObject() const { return m_documentObject; }
    const NPObjectAPIPtr& elementObject() const { return m_elementObject; }

    // Browser values to script values and back; main thread. getVariant borrows the value and
    // makes its text valid UTF-8 (valid_utf8); the target of getNPVariant owns what it carries
    // (a string from MemAlloc, one object reference), for the receiver to release. After
    // shutdown (the instance destroyed, maybe by the page script of a call still running) an
    // object either way is the script_error "The plug-in instance is gone": no handle takes a
    // page object of a destroyed instance, and no object is made or retained for one.
    variant getVariant(const NPVariant* npVar);
    void getNPVariant(NPVariant* dst, const variant& var);

    // Browser texts and tests on them.
    const char* UserAgent() const;
    bool isChrome() const;
    bool isFirefox() const;
    bool isSafari() const;

    // Any thread: runs func(userData) on the main thread through the module's main-thread
    // queue; false once the host has shut down.
    bool _scheduleAsyncCall(void (*func)(void*), void* userData) const override;
    void PluginThreadAsyncCall(void (*func)(void*), void* userData) const;

    // Per-instance browser functions (main thread).
    NPError GetURL(const char* url, const char* target) const;
    NPError GetURLNotify(const char* url, const char* target, void* notifyData) const;
    NPError PostURL(const char* url, const char* target, uint32_t len, const char* buf,
                    NPBool file) const;
    NPError PostURLNotify(const char* url, const char* target, uint32_t len, const char* buf,
                          NPBool file, void* notifyData) const;
    NPError RequestRead(NPStream* stream, NPByteRange* rangeList) const;
    NPError NewStream(NPMIMEType type, const char* target, NPStream** stream) const;
    int32_t Write(NPStream* stream, int32_t len, void* buffer) const;
    NPError DestroyStream(NPStream* stream, NPReason reason) const;
    void SetStatus(const char* message) const;
    NPError GetValue(NPNVariable variable, void* value) const override;
    NPError SetValue(NPPVariable variable, void* value) const override;
    void InvalidateRect(NPRect* invalidRect) const override;
    void InvalidateRect2(const NPRect& invalidRect) const override;
    void InvalidateRegion(NPRegion invalidRegion) const;
    void ForceRedraw() const;
    void PushPopupsEnabledState(NPBool enabled) const;
    void PopPopupsEnabledState() const;
    NPObject* CreateObject(NPClass* aClass) const;
    bool Invoke(NPObject* npobj, NPIdentifier methodName, const NPVariant* args, uint32_t argCount,
                NPVariant* result) const;
    bool InvokeDefault(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                       NPVariant* result) const;
    bool Evaluate(NPObject* npobj, NPString* script, NPVariant* result) const;
    bool GetProperty(NPObject* npobj, NPIdentifier propertyName, NPVariant* result) const;
    bool SetProperty(NPObject* npobj, NPIdentifier propertyName, const NPVariant* value) const;
    bool RemoveProperty(NPObject* npobj, NPIdentifier propertyName) const;
    bool HasProperty(NPObject* npobj, NPIdentifier propertyName) const;
    bool HasMethod(NPObject* npobj, NPIdentifier methodName) const;
    bool Enumerate(NPObject* npobj, NPIdentifier** identifier, uint32_t* count) const;
    bool Construct(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                   NPVariant* result) const;
    // False when the browser has no entry for it (a table without it, or the host shut down): the
    // page then gets no exception text.
    bool SetException(NPObject* npobj, const NPUTF8* message) const;
    uint32_t ScheduleTimer(uint32_t interval, NPBool repeat,
                           void (*timerFunc)(NPP npp, uint32_t timerID)) const override;
    void UnscheduleTimer(uint32_t timerID) const override;
    NPError GetValueForURL(NPNURLVariable variable, const char* url, char** value,
                           uint32_t* len) const;
    NPError SetValueForURL(NPNURLVariable variable, const char* url, const char* value,
                           uint32_t len) const;
    NPError GetAuthenticationInfo(const char* protocol, const char* host, int32_t port,
                                  const char* scheme, const char* realm, char** username,
                                  uint32_t* ulen, char** password, uint32_t* plen) const;

    // Module-wide browser functions (main thread), through the module's table.
    void* MemAlloc(uint32_t size) const;
    void MemFree(void* ptr) const;
    uint32_t MemFlush(uint32_t size) const;
    NPObject* RetainObject(NPObject* npobj) const;
    void ReleaseObject(NPObject* npobj) const;
    void ReleaseVariantValue(NPVariant* variant) const;
    NPIdentifier GetStringIdentifier(const NPUTF8* name) const;
    void GetStringIdentifiers(const NPUTF8** names, int32_t nameCount,
                              NPIdentifier* identifiers) const;
    NPIdentifier GetIntIdentifier(int32_t intid) const;
    bool IdentifierIsString(NPIdentifier identifier) const;
    NPUTF8* UTF8FromIdentifier(NPIdentifier identifier) const;
    std::string StringFromIdentifier(NPIdentifier identifier) const;
    // The module's kept name of a string identifier (valid while the module lives); null for
    // an integer identifier or one without text.
    const std::string* IdentifierName(NPIdentifier identifier) const;
    int32_t IntFromIdentifier(NPIdentifier identifier) const;
    // The member an identifier names: a string identifier's text, an integer identifier's
    // decimal text (a browser may give no text for an integer identifier).
    std::string MemberName(NPIdentifier identifier) const;

    // This host's own shared pointer; boost::bad_weak_ptr when no shared pointer owns it.
    NpapiBrowserHostPtr shared_from_this() const;

protected:
    // A stream object for the request, asked of the browser with a URL notification (a POST
    // sends its header lines and body); empty when the browser refuses. The unsolicited form
    // wraps a stream the browser started itself and calls no browser function.
    BrowserStreamPtr _createStream(const BrowserStreamRequest& request) override;
    BrowserStreamPtr _createUnsolicitedStream(const BrowserStreamRequest& request) override;

private:
    typedef boost::weak_ptr<ShareableReference<NPJavascriptObject>> WrapperRef;

    // The window handle, or "Cannot find HTML window".
    const NPObjectAPIPtr& window() const;
    // Parses a proxy answer of the browser into settings; false (settings untouched) when it
    // names no proxy.
    static bool parseProxyAnswer(const std::string& answer, const std::string& url,
                                 std::map<std::string, std::string>& settings);

    NPNetscapeFuncs m_browserFuncs;
    boost::shared_ptr<NpapiPluginModule> m_moduleRef;  // empty for a module the caller keeps
    NpapiPluginModule* m_module;
    NPP m_npp;
    NPObjectAPIPtr m_documentObject;
    NPObjectAPIPtr m_windowObject;
    NPObjectAPIPtr m_elementObject;
    SafeQueue<NPObject*> m_releaseQueue;
    NPObjectAPIRegistry m_handles;  // main thread
    std::map<void*, WrapperRef> m_wrapperCache;
};

}  // namespace Npapi
}  // namespace PF
