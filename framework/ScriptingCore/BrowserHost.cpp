#include "ScriptingCore/BrowserHost.h"

#include <boost/cstdint.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <exception>
#include <memory>

#include "PluginAuto/log4cplus/Log.h"
#include "ScriptingCore/AsyncCallManager.h"
#include "ScriptingCore/DOM/Window.h"
#include "ScriptingCore/JSObject.h"
#include "ScriptingCore/utf8_tools.h"

namespace PF {

namespace {

// The page helper: calls f(args...), or f[fname](args...), from a page timer after `delay` ms;
// a timer that fires once the helper has been retired (the instance is gone) calls nothing.
const char* const delayed_call_helper_script =
    "window.__PF_CALL_%1% = function(delay, f, args, fname) {"
    "   var helper = window.__PF_CALL_%1%, method = arguments.length != 3;"
    "   return setTimeout(function() {"
    "       if (helper && helper.retired) return;"
    "       if (method) f[fname].apply(f, args); else f.apply(null, args);"
    "   }, delay);"
    "};";

// One message on its way to the page console.
struct html_log_record {
    BrowserHostPtr host;
    std::string message;
};

// Set while this thread writes a message to a page console.
thread_local bool writing_html_log = false;

class html_log_writing {
public:
    html_log_writing() : m_outer(writing_html_log) { writing_html_log = true; }
    ~html_log_writing() { writing_html_log = m_outer; }
    html_log_writing(const html_log_writing&) = delete;
    html_log_writing& operator=(const html_log_writing&) = delete;

private:
    const bool m_outer;
};

}  // namespace

BrowserHost::BrowserHost()
    : m_callManager(boost::make_shared<AsyncCallManager>()),
      m_threadId(boost::this_thread::get_id()),
      m_shutDown(false),
      m_htmlLogEnabled(true) {}

BrowserHost::~BrowserHost() {}

bool BrowserHost::isMainThread() const {
    return boost::this_thread::get_id() == m_threadId;
}

bool BrowserHost::ScheduleAsyncCall(void (*func)(void*), void* userData) const {
    // Shared: callers on many threads hand calls over side by side. shutdown() sets the flag
    // only once none is half handed over, so every call it lets through is pending when it runs
    // the pending calls.
    boost::shared_lock<boost::shared_mutex> lock(m_crossThreadMutex);
    if (isShutDown()) return false;
    return m_callManager->scheduleCall(func, userData,
                                       [this](AsyncCallManager::Function function, void* data) {
                                           return _scheduleAsyncCall(function, data);
                                       });
}

void BrowserHost::Navigate(const std::string&, const std::string&) {}

void BrowserHost::evaluateJavaScript(const std::wstring& script) {
    evaluateJavaScript(wstring_to_utf8(script));
}

void BrowserHost::initJS(const void* identity) {
    // Wraps around at the top of the range rather than growing.
    const boost::uint64_t address = reinterpret_cast<boost::uint64_t>(identity);
    const boost::uint64_t id = address + (address >> 3);
    m_delayedCallHelper = (boost::format("__PF_CALL_%1%") % id).str();
    evaluateJavaScript((boost::format(delayed_call_helper_script) % id).str());
}

JSObjectPtr BrowserHost::getDelayedInvokeDelegate() {
    const JSObjectPtr window = getDOMWindowObject();
    if (!window) return JSObjectPtr();
    if (m_delayedCallHelper.empty()) initJS(this);
    // A copy: reading the page's property runs page script, which may define the helper anew.
    const std::string name = m_delayedCallHelper;
    JSObjectPtr helper = window->GetProperty(name).convert_cast<JSObjectPtr>();
    if (!helper) {
        // The page has lost the helper (or never had it): define it again.
        initJS(this);
        helper = window->GetProperty(name).convert_cast<JSObjectPtr>();
    }
    return helper;
}

void BrowserHost::retireDelayedInvokeDelegate() noexcept {
    if (m_delayedCallHelper.empty()) return;
    try {
        const JSObjectPtr window = getDOMWindowObject();
        const std::string name = m_delayedCallHelper;  // as in getDelayedInvokeDelegate
        const JSObjectPtr helper =
            window ? window->GetProperty(name).convert_cast<JSObjectPtr>() : JSObjectPtr();
        if (helper) helper->SetProperty("retired", true);
    } catch (...) {
        Log::currentException("BrowserHost", "The page helper could not be retired", __FILE__,
                              __LINE__, __func__);
    }
}

int BrowserHost::delayedInvoke(const int delay, const JSObjectPtr& func, const VariantList& args,
                               const std::string& fname) {
    const JSObjectPtr helper = getDelayedInvokeDelegate();
    if (!helper) return -1;
    // The helper tells the two forms apart by its number of arguments.
    VariantList helperArgs{delay, func, args};
    if (!fname.empty()) helperArgs.push_back(fname);
    return helper->Invoke("", helperArgs).convert_cast<int>();
}

void BrowserHost::htmlLog(const std::string& message) {
    if (!m_htmlLogEnabled) return;
    try {
        std::unique_ptr<html_log_record> record(new html_log_record{shared_from_this(), message});
        if (ScheduleAsyncCall(&AsyncHtmlLog, record.get())) record.release();
    } catch (const std::exception&) {
        // Logging never fails its caller (boost::bad_weak_ptr for a host without an owner).
    }
}

void BrowserHost::AsyncHtmlLog(void* logRecord) {
    const std::unique_ptr<html_log_record> record(static_cast<html_log_record*>(logRecord));
    const html_log_writing writing;
    try {
        const JSObjectPtr window = record->host->getDOMWindowObject();
        if (window && window->HasProperty("console")) {
            const JSObjectPtr console = window->GetProperty("console").convert_cast<JSObjectPtr>();
            Log::debug("BrowserHost", "Logging: " + record->message, __FILE__, __LINE__,
                       __func__);
            if (console) console->Invoke("log", VariantList{record->message});
        }
    } catch (const std::exception&) {
        Log::trace("BrowserHost", "Logging to browser console failed", __FILE__, __LINE__,
                   __func__);
    }
}

bool BrowserHost::isWritingHtmlLog() {
    return writing_html_log;
}

void BrowserHost::setEnableHtmlLog(const bool enabled) {
    m_htmlLogEnabled = enabled;
}

void BrowserHost::retainJSAPIPtr(const JSAPIPtr& obj) {
    boost::recursive_mutex::scoped_lock lock(m_retainedMutex);
    m_retained.push_back(obj);
}

void BrowserHost::releaseJSAPIPtr(const JSAPIPtr& obj) {
    boost::recursive_mutex::scoped_lock lock(m_retainedMutex);
    for (auto it = m_retained.begin(); it != m_retained.end(); ++it) {
        if (*it == obj) {
            m_retained.erase(it);
            break;
        }
    }
    if (isMainThread()) DoDeferredRelease();
}

void BrowserHost::freeRetainedObjects() {
    boost::recursive_mutex::scoped_lock lock(m_retainedMutex);
    m_retained.clear();
    // Browser objects are released on the main thread only; another thread leaves them queued.
    if (isMainThread()) DoDeferredRelease();
}

void BrowserHost::shutdown() {
    std::list<JSAPIPtr> retained;
    {
        boost::recursive_mutex::scoped_lock lock(m_retainedMutex);
        retained = m_retained;
    }
    for (const JSAPIPtr& obj : retained) {
        try {
            obj->shutdown();
        } catch (...) {
            // One object's failure must not keep the host from shutting down.
            Log::currentException("BrowserHost", "Shutting down a scriptable object failed",
                                  __FILE__, __LINE__, __func__);
        }
    }
    retained.clear();
    freeRetainedObjects();
    {
        boost::unique_lock<boost::shared_mutex> lock(m_crossThreadMutex);
        m_shutDown.store(true, std::memory_order_release);
    }
    // Outside the lock: a call run now may schedule again (and is refused) or log.
    m_callManager->shutdown();
    m_streamManager.reset();
}

DOM::WindowPtr BrowserHost::_createWindow(const JSObjectPtr& obj) const {
    return boost::make_shared<DOM::Window>(obj);
}
DOM::DocumentPtr BrowserHost::_createDocument(const JSObjectPtr& obj) const {
    return boost::make_shared<DOM::Document>(obj);
}
DOM::ElementPtr BrowserHost::_createElement(const JSObjectPtr& obj) const {
    return boost::make_shared<DOM::Element>(obj);
}
DOM::NodePtr BrowserHost::_createNode(const JSObjectPtr& obj) const {
    return boost::make_shared<DOM::Node>(obj);
}

}  // namespace PF
