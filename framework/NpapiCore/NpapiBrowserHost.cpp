/*
 * Carries calls, values and object references between one NPAPI plug-in instance and the browser.
 * setBrowserFuncs fills the instance's function table, then fetches the page's window, element and
 * document through it; before that, and again once shutdown has emptied the table, the
 * per-instance wrappers answer fixed values. Values cross through getVariant and getNPVariant,
 * with page objects wrapped in handles that m_handles can release together. References let go of
 * on other threads wait in m_releaseQueue until the main thread drains it or the destructor takes
 * the rest. Memory, identifiers and reference counts go through the module, so they do not depend
 * on the instance's table.
 */
#include "NpapiCore/NpapiBrowserHost.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <vector>

#include "NpapiCore/NPJavascriptObject.h"
#include "NpapiCore/NPObjectAPI.h"
#include "NpapiCore/NPVariantBuilder.h"
#include "NpapiCore/NpapiPluginModule.h"
#include "NpapiCore/NpapiStream.h"
#include "NpapiCore/ScopedNPVariants.h"
#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/PluginEvents/StreamEvents.h"
#include "PluginCore/SystemProxyDetector.h"
#include "ScriptingCore/BrowserStreamRequest.h"
#include "ScriptingCore/DOM/Document.h"
#include "ScriptingCore/DOM/Element.h"
#include "ScriptingCore/DOM/Window.h"
#include "ScriptingCore/URI.h"
#include "ScriptingCore/utf8_tools.h"

namespace PF {
namespace Npapi {

namespace {

// An NPAPI string (not necessarily NUL-terminated) as a std::string of valid UTF-8: WebKit
// hands over a lone surrogate of page text as its three encoded bytes.
std::string fromNPString(const NPString& text) {
    // A null pointer is answered as empty text whatever the length says, so the conversion below
    // has characters to read.
    if (!text.UTF8Characters) return std::string();
    return valid_utf8(text.UTF8Characters, text.UTF8Length);
}

// Once the instance has gone, no browser object is made, handed out or taken for it.
const char* const instanceGone = "The plug-in instance is gone";

// Whether the value crosses to the browser as a browser object.
bool crossesAsObject(const variant& value) {
    // Lists and maps count as well, because their builders make a new page array or object, which
    // a destroyed instance must not get.
    return value.is_of_type<JSAPIPtr>() || value.is_of_type<JSAPIWeakPtr>() ||
           value.is_of_type<JSObjectPtr>() || value.is_of_type<VariantList>() ||
           value.is_of_type<VariantMap>();
}

}  // namespace

// Leaves m_moduleRef empty: the host then only borrows the module, and the caller has to keep it
// alive past the destructor, which still reads the module's table.
NpapiBrowserHost::NpapiBrowserHost(NpapiPluginModule* module, NPP npp)
    : m_module(module), m_npp(npp) {
    // With each slot null, a wrapper called before setBrowserFuncs takes its missing-entry path
    // instead of jumping through an uninitialised pointer.
    std::memset(&m_browserFuncs, 0, sizeof m_browserFuncs);
}

// Delegates the set-up to the raw-pointer constructor and then stores the shared pointer, so
// m_module stays valid until the members are destroyed, after the destructor's body.
NpapiBrowserHost::NpapiBrowserHost(const boost::shared_ptr<NpapiPluginModule>& module, NPP npp)
    : NpapiBrowserHost(module.get(), npp) {
    m_moduleRef = module;
}

NpapiBrowserHost::~NpapiBrowserHost() {
    // What other threads let go of after the last release on the main thread (once the host
    // has shut down nothing drains the queue) goes back now.
    std::vector<NPObject*> queued;
    // Declared outside the try block together with the list, so that what was collected before an
    // exception is still handed on below.
    NPObject* object = nullptr;
    try {
        while (m_releaseQueue.try_pop(object)) queued.push_back(object);
    } catch (...) {
        // No memory for the list: what was taken still goes back.
    }
    // The host's own release path needs a living host, so the bare browser function and the list
    // are handed over instead. The last argument tells whether this thread may call the browser
    // itself.
    releaseWithoutHost(objectReleaser(), std::move(queued), isMainThread());
}

// Read from the module's table and not from m_browserFuncs, which shutdown zeroes; the destructor
// needs the function after that.
NPN_ReleaseObjectProcPtr NpapiBrowserHost::objectReleaser() const {
    return m_module->browserFuncs().releaseobject;
}

// The base yields a pointer to a const BrowserHost. Constness is cast away first, then the static
// downcast holds because this object is itself an NpapiBrowserHost; the result shares ownership
// with the existing pointers.
NpapiBrowserHostPtr NpapiBrowserHost::shared_from_this() const {
    return boost::static_pointer_cast<NpapiBrowserHost>(
        boost::const_pointer_cast<BrowserHost>(BrowserHost::shared_from_this()));
}

void NpapiBrowserHost::setBrowserFuncs(const NPNetscapeFuncs* pFuncs) {
    // Has to come first: the GetValue calls below go through the table filled here and would
    // otherwise answer a generic error.
    copyNPBrowserFuncs(&m_browserFuncs, pFuncs, m_npp);

    // Each answer carries one reference, which goes back once the handles hold their own.
    NPObject* window = nullptr;
    NPObject* element = nullptr;
    // On failure the out value is set back to null, so that nothing the browser may have left
    // there is adopted or released as an object.
    if (GetValue(NPNVWindowNPObject, &window) != NPERR_NO_ERROR) window = nullptr;
    if (GetValue(NPNVPluginElementNPObject, &element) != NPERR_NO_ERROR) element = nullptr;
    try {
        // This is the step that throws when no shared pointer owns the host. Both raw pointers are
        // still set at that moment, so the handler can give them back.
        const NpapiBrowserHostPtr self = shared_from_this();
        // Adopting takes over the reference that came with the answer without adding another; the
        // reference object gives it back at the end of the block.
        NPObjectRef windowRef(self, window, NPObjectRef::adopt);
        NPObjectRef elementRef(self, element, NPObjectRef::adopt);
        // From here the two reference objects own the answers. Clearing the raw pointers keeps the
        // handler from releasing the same references again if making a handle throws.
        window = element = nullptr;
        // The handle takes its own reference while windowRef still holds the browser's, so the
        // count cannot drop to zero in between.
        if (windowRef) m_windowObject = objectHandle(windowRef.get());
        if (elementRef) m_elementObject = objectHandle(elementRef.get());
    } catch (const std::exception&) {
        // Without a shared self reference no handle can be made: the answers go back as they
        // came, and the host has no window or element.
        if (window) ReleaseObject(window);
        if (element) ReleaseObject(element);
    }

    // Held here: reading the page's property runs page script, which may destroy the instance.
    if (const NPObjectAPIPtr windowObject = m_windowObject) {
        const variant document = windowObject->GetProperty("document");
        // The dynamic cast leaves the document empty when the script object is not an NPObjectAPI;
        // getDOMDocument then throws.
        m_documentObject =
            boost::dynamic_pointer_cast<NPObjectAPI>(document.convert_cast<JSObjectPtr>());
    }
}

// Returns a reference to the member, which shutdown resets. A caller that runs page script while
// using the window has to copy the pointer first, as evaluateJavaScript does.
const NPObjectAPIPtr& NpapiBrowserHost::window() const {
    if (!m_windowObject) throw std::runtime_error("Cannot find HTML window");
    return m_windowObject;
}

// Unlike getDOMWindow, this answers an empty pointer without a window instead of throwing.
JSObjectPtr NpapiBrowserHost::getDOMWindowObject() {
    return m_windowObject;
}

DOM::WindowPtr NpapiBrowserHost::getDOMWindow() {
    return DOM::Window::create(window());
}

DOM::DocumentPtr NpapiBrowserHost::getDOMDocument() {
    if (!m_documentObject) throw std::runtime_error("Cannot find HTML document");
    return DOM::Document::create(m_documentObject);
}

DOM::ElementPtr NpapiBrowserHost::getDOMElement() {
    if (!m_elementObject) throw std::runtime_error("Cannot find HTML window");
    return DOM::Element::create(m_elementObject);
}

void NpapiBrowserHost::evaluateJavaScript(const std::string& script) {
    assertMainThread();
    // The scoped array owns both values, so the script's text and the result are released on each
    // way out, including the throws below.
    ScopedNPVariants values(*this, 2);  // the script's copy, the result
    // The text comes out as Void when the browser gives no memory for it. The type test below
    // turns that into the script error, since Evaluate would otherwise read a string that is not
    // there.
    getNPVariant(&values[0], variant(script));
    // Held through the script, which may destroy the instance and so shut this host down.
    const NPObjectAPIPtr windowObject = window();
    if (values[0].type != NPVariantType_String ||
        !Evaluate(windowObject->getNPObject(), &values[0].value.stringValue, &values[1]))
        throw script_error("Error executing JavaScript code");
}

void NpapiBrowserHost::Navigate(const std::string& url, const std::string& target) {
    // Popups are enabled just around the request, so a target that opens a new window is not held
    // back by the popup blocker. The pop must follow each push, or the state would stay enabled
    // after the call.
    PushPopupsEnabledState(true);
    GetURL(url.c_str(), target.c_str());
    PopPopupsEnabledState();
}

// Takes the first entry apart in two steps, at blanks and then at the colon, and writes the map
// only after all checks have passed. For "PROXY a:1; PROXY b:2" the entry is "PROXY a:1", the
// words are "PROXY" and "a:1", and the address is "a" and "1".
bool NpapiBrowserHost::parseProxyAnswer(const std::string& answer, const std::string& url,
                                        std::map<std::string, std::string>& settings) {
    // Only the first of several entries counts: "PROXY a:1; PROXY b:2; DIRECT".
    std::string entry = answer.substr(0, answer.find(';'));
    // An entry may have blanks around it; without the trim, " DIRECT" would miss the comparison
    // and a leading blank would produce an empty first word.
    boost::algorithm::trim(entry);
    if (entry == "DIRECT") return false;

    std::vector<std::string> words;
    // Compressing runs of blanks keeps "PROXY  a:1" at two words, so the address stays at index 1.
    boost::algorithm::split(words, entry, boost::algorithm::is_any_of(" "),
                            boost::algorithm::token_compress_on);
    // Also catches an empty answer, which splits into a single empty word.
    if (words.size() < 2) return false;
    std::vector<std::string> address;
    boost::algorithm::split(address, words[1], boost::algorithm::is_any_of(":"),
                            boost::algorithm::token_compress_on);
    // An address such as "a" or "a:" lacks a port and is refused before the map is touched.
    if (address.size() < 2 || address[0].empty() || address[1].empty()) return false;

    // For "PROXY" the type becomes the protocol of the requested URL, so an http page gives
    // "http"; "SOCKS" becomes "socks". Another keyword is passed on as the browser wrote it.
    std::string type = words[0];
    if (type == "PROXY")
        type = URI::fromString(url).protocol;
    else if (type == "SOCKS")
        type = "socks";
    // Entries from an earlier detection are dropped, so the map holds just the three keys set
    // here.
    settings.clear();
    settings["type"] = type;
    settings["hostname"] = address[0];
    settings["port"] = address[1];
    return true;
}

bool NpapiBrowserHost::DetectProxySettings(std::map<std::string, std::string>& settings,
                                           const std::string& url) {
    // Skips the query when the table has no such entry, which leads straight to the system's
    // settings.
    if (m_browserFuncs.getvalueforurl) {
        char* value = nullptr;
        uint32_t length = 0;
        const NPError answer = GetValueForURL(NPNURLVProxy, url.c_str(), &value, &length);
        if (answer == NPERR_NO_ERROR) {
            // The text is copied by its length before the browser's buffer is freed, and parsing
            // works on the copy. A success without a value counts as empty text, which names no
            // proxy.
            const std::string text = value ? std::string(value, length) : std::string();
            MemFree(value);
            return parseProxyAnswer(text, url, settings);
        }
        // Only "incompatible version" means that the browser does not know the query, so the
        // system is asked instead. Other errors are taken as the browser's final word.
        if (answer != NPERR_INCOMPATIBLE_VERSION_ERROR) return false;
    }
    return SystemProxyDetector::get()->detectProxy(settings, url);
}

void NpapiBrowserHost::shutdown() {
    // The calls handed to page timers go with the instance: nothing reaches the page afterwards.
    if (isMainThread()) retireDelayedInvokeDelegate();
    // Calls the base runs at once below meet an empty table.
    std::memset(&m_browserFuncs, 0, sizeof m_browserFuncs);
    // The base runs its own shutdown while the window, element and document handles are still set;
    // they are let go of only afterwards.
    BrowserHost::shutdown();
    m_windowObject.reset();
    m_elementObject.reset();
    m_documentObject.reset();
    // The page's objects go with the instance, also those a worker that cannot end still holds:
    // it keeps empty handles. Off the main thread they stay until their handles go.
    if (isMainThread()) m_handles.releaseAll();
    // Whatever other threads let go of meanwhile.
    DoDeferredRelease();
}

// The main thread goes through the queue too, so a call there also releases what other threads
// have queued before it.
void NpapiBrowserHost::deferred_release(NPObject* object) noexcept {
    try {
        m_releaseQueue.push(object);
        if (isMainThread()) DoDeferredRelease();
    } catch (const std::exception& e) {
        // Logging can throw as well, for instance while building the message without memory. The
        // inner handler swallows that, because an exception leaving a noexcept function ends the
        // process.
        try {
            Log::error("NpapiBrowserHost",
                       std::string("A browser object could not be released: ") + e.what(), __FILE__,
                       __LINE__, __func__);
        } catch (...) {
        }
    }
}

// Releases first and sweeps the cache second: a release may destroy a page-visible object, whose
// cache entry has then expired and goes in the same pass. ReleaseObject uses the module, so
// draining also works after shutdown has emptied the instance's table.
void NpapiBrowserHost::DoDeferredRelease() {
    assertMainThread();
    NPObject* object = nullptr;
    while (m_releaseQueue.try_pop(object)) ReleaseObject(object);
    // Erasing invalidates the iterator it is given, so the loop continues from the one erase
    // returns and advances by itself only when the entry stays.
    for (auto it = m_wrapperCache.begin(); it != m_wrapperCache.end();) {
        if (it->second.expired())
            it = m_wrapperCache.erase(it);
        else
            ++it;
    }
}

// Registers each new handle in m_handles, so that shutdown can take the object away from handles
// still held elsewhere. A handle made without this step would keep its page object beyond the
// instance.
NPObjectAPIPtr NpapiBrowserHost::objectHandle(NPObject* object) {
    assertMainThread();
    const NPObjectAPIPtr handle = boost::make_shared<NPObjectAPI>(object, shared_from_this());
    m_handles.add(handle);
    return handle;
}

// Looks for a living wrapper under the scriptable object's address and makes one only if there is
// none, so the page sees one identity for one object. On both paths the caller receives a
// reference of its own.
NPObject* NpapiBrowserHost::getJSAPIWrapper(const JSAPIWeakPtr& api, bool autoRelease) {
    assertMainThread();
    if (isShutDown()) return nullptr;
    const JSAPIPtr object = api.lock();
    // A scriptable object that has already gone has no address to serve as a key, so its wrapper
    // is not cached, and there is nothing left to keep alive either, hence false.
    if (!object) return NPJavascriptObject::NewObject(shared_from_this(), api, false);

    void* const key = object.get();
    // A hit returns the wrapper as it was first made; autoRelease of this later call has no effect
    // on it.
    const auto found = m_wrapperCache.find(key);
    if (found != m_wrapperCache.end()) {
        if (const auto reference = found->second.lock()) {
            NPObject* wrapper = reference->get();
            // The cache holds no browser reference, so one is added here for the caller, to match
            // the reference a newly made wrapper comes with.
            RetainObject(wrapper);
            return wrapper;
        }
        // The wrapper behind this entry has been destroyed; the entry goes now, so none is left if
        // making a new wrapper fails.
        m_wrapperCache.erase(found);
    }

    NPJavascriptObject* wrapper =
        NPJavascriptObject::NewObject(shared_from_this(), api, autoRelease);
    if (!wrapper) return nullptr;
    // Only a weak reference is kept. A strong one would keep the wrapper from ever expiring, and
    // DoDeferredRelease could not drop the entry.
    m_wrapperCache[key] = wrapper->getWeakReference();
    return wrapper;
}

// Copies text and takes a new handle on an object, so the caller may release the browser value
// afterwards. The shutdown test concerns objects only; numbers and text still convert for a call
// that outlived its instance.
variant NpapiBrowserHost::getVariant(const NPVariant* npVar) {
    switch (npVar->type) {
        case NPVariantType_Null:
            return variant(variant_detail::null());
        case NPVariantType_Bool:
            return variant(npVar->value.boolValue);
        case NPVariantType_Int32:
            return variant(static_cast<int>(npVar->value.intValue));
        case NPVariantType_Double:
            return variant(npVar->value.doubleValue);
        case NPVariantType_String:
            return variant(fromNPString(npVar->value.stringValue));
        case NPVariantType_Object:
            // An object value without an object is no object at all.
            if (!npVar->value.objectValue) return variant(variant_detail::null());
            if (isShutDown()) throw script_error(instanceGone);
            return variant(JSObjectPtr(objectHandle(npVar->value.objectValue)));
        // Void ends here and becomes an empty variant, which differs from the null variant made
        // for Null.
        default:
            return variant();
    }
}

// Overwrites the target without releasing it, so it must not hold a string or object at the call.
// An exception leaves the target as it was.
void NpapiBrowserHost::getNPVariant(NPVariant* dst, const variant& var) {
    assertMainThread();
    if (isShutDown() && crossesAsObject(var)) throw script_error(instanceGone);
    const NPVariantBuilderMap& builders = getNPVariantBuilderMap();
    // The lookup goes by the exact type the variant holds, with no conversion to a neighbouring
    // type.
    const auto found = builders.find(std::type_index(var.get_type()));
    if (found == builders.end()) {
        // Writes an explicit Void, since the caller's target may not have been initialised.
        VOID_TO_NPVARIANT(*dst);
        return;
    }
    *dst = found->second(shared_from_this(), var);
}

// Null when the table has no entry, as after shutdown; the three tests below then all answer
// false.
const char* NpapiBrowserHost::UserAgent() const {
    assertMainThread();
    return m_browserFuncs.uagent ? m_browserFuncs.uagent(m_npp) : nullptr;
}

bool NpapiBrowserHost::isChrome() const {
    const char* agent = UserAgent();
    return agent && std::strstr(agent, "Chrome");
}

bool NpapiBrowserHost::isFirefox() const {
    const char* agent = UserAgent();
    return agent && std::strstr(agent, "Firefox");
}

bool NpapiBrowserHost::isSafari() const {
    const char* agent = UserAgent();
    // Chrome's user agent also contains "Safari", so the word alone would match both browsers.
    return agent && std::strstr(agent, "Safari") && !isChrome();
}

// True means that the call was handed to the queue, not that it has run. The host may shut down on
// the main thread right after the test; the scheduling itself reads no table slot, so it does not
// depend on the order.
bool NpapiBrowserHost::_scheduleAsyncCall(void (*func)(void*), void* userData) const {
    if (isShutDown()) return false;
    PluginThreadAsyncCall(func, userData);
    return true;
}

void NpapiBrowserHost::PluginThreadAsyncCall(void (*func)(void*), void* userData) const {
    // The table's cross-thread slot always holds the module's own queue; it is called directly
    // here, since the main thread empties the table at shutdown while other threads schedule.
    NpapiPluginModule::scheduleAsyncCallback(m_npp, func, userData);
}

BrowserStreamPtr NpapiBrowserHost::_createStream(const BrowserStreamRequest& request) {
    const std::string url = request.uri.toString(true);
    const NpapiStreamPtr stream = boost::make_shared<NpapiStream>(
        url, request.cache, request.seekable, request.bufferSize, shared_from_this());
    // The sink is attached before the browser is asked, so it is already listening when the
    // created event is sent below.
    if (request.sink) stream->AttachObserver(request.sink);
    NPError answer;
    if (request.method == "GET") {
        // The null target asks for the data to be delivered to the plug-in instead of a browser
        // window. The stream's address travels as notify data, which the browser hands back with
        // its notification.
        answer = GetURLNotify(url.c_str(), nullptr, stream.get());
    } else {
        // Header lines and data travel in one buffer, parted by a blank line. For the data "a=1"
        // without own headers, the buffer ends in "Content-Length: 3", the blank line and "a=1".
        std::string body;
        if (request.postheaders.empty()) {
            body = "Content-type: application/x-www-form-urlencoded\nContent-Length: " +
                   std::to_string(request.postdata.size()) + "\n\n";
        } else {
            // Own headers replace the default ones entirely, so no Content-Length is added to them
            // here; the blank line that ends them is.
            body = request.postheaders + "\n\n";
        }
        body += request.postdata;
        // The browser takes the length as 32 bits. A longer body would be cut to its remainder by
        // the cast below, so it is refused before any request is made.
        if (body.size() > std::numeric_limits<uint32_t>::max()) return BrowserStreamPtr();
        answer = PostURLNotify(url.c_str(), nullptr, static_cast<uint32_t>(body.size()),
                               body.data(), false, stream.get());
    }
    // After a refusal the stream is never marked as created and no event is sent, so a sink does
    // not hear of a stream that did not start.
    if (answer != NPERR_NO_ERROR) return BrowserStreamPtr();
    stream->setCreated();
    StreamCreatedEvent created(stream.get());
    stream->SendEvent(&created);
    return stream;
}

BrowserStreamPtr NpapiBrowserHost::_createUnsolicitedStream(const BrowserStreamRequest& request) {
    const NpapiStreamPtr stream =
        boost::make_shared<NpapiStream>(request.uri.toString(true), false, request.seekable,
                                        request.bufferSize, shared_from_this());
    // No URL notification comes for a stream the browser started itself.
    stream->setCreated();
    // Marked at once, so that the stream does not wait for a notification.
    stream->setNotified();
    StreamCreatedEvent created(stream.get());
    stream->SendEvent(&created);
    return stream;
}

// --- per-instance browser functions ---

NPError NpapiBrowserHost::GetURL(const char* url, const char* target) const {
    assertMainThread();
    // The error constants are plain integers; the cast gives both arms of the conditional the type
    // NPError.
    return m_browserFuncs.geturl ? m_browserFuncs.geturl(m_npp, url, target)
                                 : NPError(NPERR_GENERIC_ERROR);
}

NPError NpapiBrowserHost::GetURLNotify(const char* url, const char* target,
                                       void* notifyData) const {
    assertMainThread();
    return m_browserFuncs.geturlnotify ? m_browserFuncs.geturlnotify(m_npp, url, target, notifyData)
                                       : NPError(NPERR_GENERIC_ERROR);
}

NPError NpapiBrowserHost::PostURL(const char* url, const char* target, uint32_t len,
                                  const char* buf, NPBool file) const {
    assertMainThread();
    return m_browserFuncs.posturl ? m_browserFuncs.posturl(m_npp, url, target, len, buf, file)
                                  : NPError(NPERR_GENERIC_ERROR);
}

NPError NpapiBrowserHost::PostURLNotify(const char* url, const char* target, uint32_t len,
                                        const char* buf, NPBool file, void* notifyData) const {
    assertMainThread();
    return m_browserFuncs.posturlnotify
               ? m_browserFuncs.posturlnotify(m_npp, url, target, len, buf, file, notifyData)
               : NPError(NPERR_GENERIC_ERROR);
}

NPError NpapiBrowserHost::RequestRead(NPStream* stream, NPByteRange* rangeList) const {
    assertMainThread();
    return m_browserFuncs.requestread ? m_browserFuncs.requestread(stream, rangeList)
                                      : NPError(NPERR_GENERIC_ERROR);
}

NPError NpapiBrowserHost::NewStream(NPMIMEType type, const char* target, NPStream** stream) const {
    assertMainThread();
    return m_browserFuncs.newstream ? m_browserFuncs.newstream(m_npp, type, target, stream)
                                    : NPError(NPERR_GENERIC_ERROR);
}

int32_t NpapiBrowserHost::Write(NPStream* stream, int32_t len, void* buffer) const {
    assertMainThread();
    // A missing entry answers 0, which reads as no bytes taken and not as a stream error, which
    // NPAPI signals by a negative number.
    return m_browserFuncs.write ? m_browserFuncs.write(m_npp, stream, len, buffer) : 0;
}

NPError NpapiBrowserHost::DestroyStream(NPStream* stream, NPReason reason) const {
    assertMainThread();
    return m_browserFuncs.destroystream ? m_browserFuncs.destroystream(m_npp, stream, reason)
                                        : NPError(NPERR_GENERIC_ERROR);
}

void NpapiBrowserHost::SetStatus(const char* message) const {
    assertMainThread();
    if (m_browserFuncs.status) m_browserFuncs.status(m_npp, message);
}

NPError NpapiBrowserHost::GetValue(NPNVariable variable, void* value) const {
    assertMainThread();
    // The type behind value depends on the variable asked for. For an object variable the answer
    // carries a reference that the caller must give back, as setBrowserFuncs does.
    return m_browserFuncs.getvalue ? m_browserFuncs.getvalue(m_npp, variable, value)
                                   : NPError(NPERR_GENERIC_ERROR);
}

NPError NpapiBrowserHost::SetValue(NPPVariable variable, void* value) const {
    assertMainThread();
    return m_browserFuncs.setvalue ? m_browserFuncs.setvalue(m_npp, variable, value)
                                   : NPError(NPERR_GENERIC_ERROR);
}

void NpapiBrowserHost::InvalidateRect(NPRect* invalidRect) const {
    assertMainThread();
    if (m_browserFuncs.invalidaterect) m_browserFuncs.invalidaterect(m_npp, invalidRect);
}

void NpapiBrowserHost::InvalidateRect2(const NPRect& invalidRect) const {
    // The browser's entry takes a pointer to a rectangle that is not const, so it gets a local
    // copy and the caller's rectangle cannot change.
    NPRect rect = invalidRect;
    InvalidateRect(&rect);
}

void NpapiBrowserHost::InvalidateRegion(NPRegion invalidRegion) const {
    assertMainThread();
    if (m_browserFuncs.invalidateregion) m_browserFuncs.invalidateregion(m_npp, invalidRegion);
}

void NpapiBrowserHost::ForceRedraw() const {
    assertMainThread();
    if (m_browserFuncs.forceredraw) m_browserFuncs.forceredraw(m_npp);
}

void NpapiBrowserHost::PushPopupsEnabledState(NPBool enabled) const {
    assertMainThread();
    if (m_browserFuncs.pushpopupsenabledstate)
        m_browserFuncs.pushpopupsenabledstate(m_npp, enabled);
}

void NpapiBrowserHost::PopPopupsEnabledState() const {
    assertMainThread();
    if (m_browserFuncs.poppopupsenabledstate) m_browserFuncs.poppopupsenabledstate(m_npp);
}

NPObject* NpapiBrowserHost::CreateObject(NPClass* aClass) const {
    assertMainThread();
    return m_browserFuncs.createobject ? m_browserFuncs.createobject(m_npp, aClass) : nullptr;
}

bool NpapiBrowserHost::Invoke(NPObject* npobj, NPIdentifier methodName, const NPVariant* args,
                              uint32_t argCount, NPVariant* result) const {
    assertMainThread();
    // False stands both for a missing entry and for a call the browser failed, so a caller cannot
    // tell the two apart. The same holds for the other wrappers here that return the browser's own
    // bool.
    return m_browserFuncs.invoke &&
           m_browserFuncs.invoke(m_npp, npobj, methodName, args, argCount, result);
}

bool NpapiBrowserHost::InvokeDefault(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                     NPVariant* result) const {
    assertMainThread();
    return m_browserFuncs.invokeDefault &&
           m_browserFuncs.invokeDefault(m_npp, npobj, args, argCount, result);
}

bool NpapiBrowserHost::Evaluate(NPObject* npobj, NPString* script, NPVariant* result) const {
    assertMainThread();
    return m_browserFuncs.evaluate && m_browserFuncs.evaluate(m_npp, npobj, script, result);
}

bool NpapiBrowserHost::GetProperty(NPObject* npobj, NPIdentifier propertyName,
                                   NPVariant* result) const {
    assertMainThread();
    return m_browserFuncs.getproperty &&
           m_browserFuncs.getproperty(m_npp, npobj, propertyName, result);
}

bool NpapiBrowserHost::SetProperty(NPObject* npobj, NPIdentifier propertyName,
                                   const NPVariant* value) const {
    assertMainThread();
    return m_browserFuncs.setproperty &&
           m_browserFuncs.setproperty(m_npp, npobj, propertyName, value);
}

bool NpapiBrowserHost::RemoveProperty(NPObject* npobj, NPIdentifier propertyName) const {
    assertMainThread();
    return m_browserFuncs.removeproperty &&
           m_browserFuncs.removeproperty(m_npp, npobj, propertyName);
}

bool NpapiBrowserHost::HasProperty(NPObject* npobj, NPIdentifier propertyName) const {
    assertMainThread();
    return m_browserFuncs.hasproperty && m_browserFuncs.hasproperty(m_npp, npobj, propertyName);
}

bool NpapiBrowserHost::HasMethod(NPObject* npobj, NPIdentifier methodName) const {
    assertMainThread();
    return m_browserFuncs.hasmethod && m_browserFuncs.hasmethod(m_npp, npobj, methodName);
}

bool NpapiBrowserHost::Enumerate(NPObject* npobj, NPIdentifier** identifier,
                                 uint32_t* count) const {
    assertMainThread();
    // On success the browser allocates the identifier array, and the caller frees it with MemFree.
    // Without an entry neither output is written.
    return m_browserFuncs.enumerate && m_browserFuncs.enumerate(m_npp, npobj, identifier, count);
}

bool NpapiBrowserHost::Construct(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                 NPVariant* result) const {
    assertMainThread();
    return m_browserFuncs.construct &&
           m_browserFuncs.construct(m_npp, npobj, args, argCount, result);
}

bool NpapiBrowserHost::SetException(NPObject* npobj, const NPUTF8* message) const {
    assertMainThread();
    if (!m_browserFuncs.setexception) return false;
    // The browser's function returns nothing, so true below says only that it was called.
    m_browserFuncs.setexception(npobj, message);
    return true;
}

uint32_t NpapiBrowserHost::ScheduleTimer(uint32_t interval, NPBool repeat,
                                         void (*timerFunc)(NPP npp, uint32_t timerID)) const {
    assertMainThread();
    // Without an entry the answer is 0, meaning no timer was made and timerFunc will not be
    // called.
    return m_browserFuncs.scheduletimer
               ? m_browserFuncs.scheduletimer(m_npp, interval, repeat, timerFunc)
               : 0;
}

void NpapiBrowserHost::UnscheduleTimer(uint32_t timerID) const {
    assertMainThread();
    if (m_browserFuncs.unscheduletimer) m_browserFuncs.unscheduletimer(m_npp, timerID);
}

NPError NpapiBrowserHost::GetValueForURL(NPNURLVariable variable, const char* url, char** value,
                                         uint32_t* len) const {
    assertMainThread();
    // This error differs from the generic one on purpose: DetectProxySettings reads it as a
    // browser that cannot answer and turns to the system's settings.
    return m_browserFuncs.getvalueforurl
               ? m_browserFuncs.getvalueforurl(m_npp, variable, url, value, len)
               : NPError(NPERR_INCOMPATIBLE_VERSION_ERROR);
}

NPError NpapiBrowserHost::SetValueForURL(NPNURLVariable variable, const char* url,
                                         const char* value, uint32_t len) const {
    assertMainThread();
    return m_browserFuncs.setvalueforurl
               ? m_browserFuncs.setvalueforurl(m_npp, variable, url, value, len)
               : NPError(NPERR_INCOMPATIBLE_VERSION_ERROR);
}

NPError NpapiBrowserHost::GetAuthenticationInfo(const char* protocol, const char* host,
                                                int32_t port, const char* scheme, const char* realm,
                                                char** username, uint32_t* ulen, char** password,
                                                uint32_t* plen) const {
    assertMainThread();
    // User name and password come back in memory of the browser, to be freed with MemFree. Without
    // an entry none of the four outputs is written.
    return m_browserFuncs.getauthenticationinfo
               ? m_browserFuncs.getauthenticationinfo(m_npp, protocol, host, port, scheme, realm,
                                                      username, ulen, password, plen)
               : NPError(NPERR_INCOMPATIBLE_VERSION_ERROR);
}

// --- module-wide browser functions ---

void* NpapiBrowserHost::MemAlloc(uint32_t size) const {
    return m_module->MemAlloc(size);
}

void NpapiBrowserHost::MemFree(void* ptr) const {
    // Takes memory from MemAlloc and buffers the browser allocated for an answer, such as the
    // proxy text; memory from new or malloc belongs to another allocator.
    m_module->MemFree(ptr);
}

uint32_t NpapiBrowserHost::MemFlush(uint32_t size) const {
    return m_module->MemFlush(size);
}

NPObject* NpapiBrowserHost::RetainObject(NPObject* npobj) const {
    return m_module->RetainObject(npobj);
}

void NpapiBrowserHost::ReleaseObject(NPObject* npobj) const {
    // Goes to the module at once and so belongs on the main thread; other threads use
    // deferred_release.
    m_module->ReleaseObject(npobj);
}

void NpapiBrowserHost::ReleaseVariantValue(NPVariant* variant) const {
    m_module->ReleaseVariantValue(variant);
}

NPIdentifier NpapiBrowserHost::GetStringIdentifier(const NPUTF8* name) const {
    return m_module->GetStringIdentifier(name);
}

void NpapiBrowserHost::GetStringIdentifiers(const NPUTF8** names, int32_t nameCount,
                                            NPIdentifier* identifiers) const {
    m_module->GetStringIdentifiers(names, nameCount, identifiers);
}

NPIdentifier NpapiBrowserHost::GetIntIdentifier(int32_t intid) const {
    return m_module->GetIntIdentifier(intid);
}

bool NpapiBrowserHost::IdentifierIsString(NPIdentifier identifier) const {
    return m_module->IdentifierIsString(identifier);
}

NPUTF8* NpapiBrowserHost::UTF8FromIdentifier(NPIdentifier identifier) const {
    // The returned text is a browser allocation that the caller frees with MemFree, whereas
    // StringFromIdentifier returns a string that manages itself.
    return m_module->UTF8FromIdentifier(identifier);
}

std::string NpapiBrowserHost::StringFromIdentifier(NPIdentifier identifier) const {
    return m_module->StringFromIdentifier(identifier);
}

const std::string* NpapiBrowserHost::IdentifierName(NPIdentifier identifier) const {
    return m_module->IdentifierName(identifier);
}

int32_t NpapiBrowserHost::IntFromIdentifier(NPIdentifier identifier) const {
    return m_module->IntFromIdentifier(identifier);
}

std::string NpapiBrowserHost::MemberName(NPIdentifier identifier) const {
    // The kind is tested first because each getter fits one kind only. An integer identifier 3
    // gives "3", so array elements and named members can be looked up in the same way.
    if (IdentifierIsString(identifier)) return StringFromIdentifier(identifier);
    return std::to_string(IntFromIdentifier(identifier));
}

}  // namespace Npapi
}  // namespace PF
