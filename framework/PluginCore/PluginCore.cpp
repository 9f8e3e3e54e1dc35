/*
 * Runs one plug-in instance between the browser's host and the plug-in class. The order of calls
 * matters: SetHost has to come before setParams, which looks page functions up through the host,
 * and setParams before setReady, which schedules the stored onload function. Without a host,
 * setParams keeps a handler's name in place of its handle, and setReady later refuses that name
 * with a warning. SetWindow and ClearWindow attach the core to its window's events and detach it.
 * The root object is made on first demand, which can be during setReady.
 */
#include "PluginCore/PluginCore.h"

#include <exception>
#include <stdexcept>

#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/PluginWindow.h"
#include "ScriptingCore/DOM/Window.h"
#include "ScriptingCore/JSObject.h"

namespace PF {

namespace {

const char component[] = "PluginCore";
// How long after the instance is ready the page's "onload" function is called.
const int onload_delay_ms = 250;

// A warning whose text comes partly from the page: text that cannot be logged is dropped
// rather than failing the caller.
void warn(const std::string& msg, const char* file, int line, const char* fn) noexcept {
    try {
        Log::warn(component, msg, file, line, fn);
    } catch (...) {
    }
}

}  // namespace

// The windowless answer stays indeterminate until isWindowless first runs.
PluginCore::PluginCore()
    : m_window(nullptr), m_windowLessParam(boost::indeterminate), m_scriptingOnly(false) {
    Log::initLogging();
}

PluginCore::~PluginCore() {
    if (m_host) {
        // An exception leaving a destructor would end the process, so a failed shutdown is logged
        // and the releases below still run.
        try {
            m_host->shutdown();
        } catch (...) {
            Log::currentException(component, "Shutting the browser host down failed", __FILE__,
                                  __LINE__, __func__);
        }
    }
    // The root object and the page-function handles among the parameters are let go while this
    // core still holds the host.
    m_api.reset();
    m_params.clear();
    m_filesystemPath.clear();
    m_host.reset();
}

void PluginCore::setPlatform(const std::string& os, const std::string& browser) {
    Log::info(component, "os: " + os + "; browser: " + browser, __FILE__, __LINE__, __func__);
}

void PluginCore::SetHost(const BrowserHostPtr& host) {
    m_host = host;
}

BrowserHostPtr PluginCore::getHost() const {
    return m_host;
}

// setParams and setReady both reach this inside a try block, so a host that was not set ends as a
// warning there.
const BrowserHostPtr& PluginCore::host() const {
    if (!m_host) throw std::runtime_error("The plug-in has no browser host");
    return m_host;
}

PluginWindow* PluginCore::GetWindow() const {
    return m_window;
}

void PluginCore::setScriptingOnly(bool scriptingOnly) {
    m_scriptingOnly = scriptingOnly;
}

bool PluginCore::isScriptingOnly() const {
    return m_scriptingOnly;
}

void PluginCore::SetWindow(PluginWindow* window) {
    Log::trace(component, "Window Set", __FILE__, __LINE__, __func__);
    // A second attachment to the same window would hand the core each of its events twice.
    if (window == m_window) return;
    if (m_window) ClearWindow();
    if (!window) return;
    // Stored before attaching, because AttachObserver sends the AttachedEvent before it returns
    // and a handler may call GetWindow.
    m_window = window;
    try {
        window->AttachObserver(this);
    } catch (...) {
        m_window = nullptr;  // not observing it
        throw;
    }
}

void PluginCore::ClearWindow() {
    Log::trace(component, "Window Cleared", __FILE__, __LINE__, __func__);
    if (!m_window) return;
    // Detached while m_window is still set, so GetWindow keeps answering during the DetachedEvent.
    m_window->DetachObserver(this);
    m_window = nullptr;
}

JSObjectPtr PluginCore::pageFunction(const std::string& name) const {
    const DOM::WindowPtr window = host()->getDOMWindow();
    if (!window) throw std::runtime_error("The page has no window");
    // With onload given as "start", this reads the page's window.start as it is at the time of the
    // call.
    const variant value = window->getJSObject()->GetProperty(name);
    try {
        return value.convert_cast<JSObjectPtr>();
    } catch (const bad_variant_cast& e) {
        // The conversion's own text, "bad cast", would not tell the page's developer what is
        // wrong.
        throw std::invalid_argument("the page's " + name + " holds a value of type " + e.from +
                                    ", not a function: it is never called");
    }
}

JSObjectPtr PluginCore::onloadFunction(const variant& kept) {
    try {
        return kept.convert_cast<JSObjectPtr>();
    } catch (const bad_variant_cast&) {
        // setParams kept the name itself: the page held no function under it, and setParams
        // said why.
        throw std::invalid_argument(kept.is_of_type<std::string>()
                                        ? "the page's " + kept.cast<std::string>() +
                                              " was no function when the instance was made"
                                        : std::string("<param> onload names no function"));
    }
}

void PluginCore::setParams(const VariantMap& params) {
    for (const VariantMap::value_type& entry : params) {
        const std::string& name = entry.first;
        // Each entry has its own try block, so one bad value does not keep the others from being
        // stored.
        try {
            // Converted whatever the name is: a value under a plain name that will not convert to
            // text is warned about too, yet kept unchanged.
            const std::string text = entry.second.convert_cast<std::string>();
            // Just the first two letters are compared, so "online" counts as a handler name as
            // much as "onload" does; a name shorter than two letters does not match.
            if (name.compare(0, 2, "on") == 0) {
                const JSObjectPtr handler = pageFunction(text);
                if (handler)
                    Log::trace(component, "Found <param> event handler: " + name, __FILE__,
                               __LINE__, __func__);
                else if (!text.empty())  // a page that defines it later gets no call
                    warn("<param> " + name + ": the page has no function " + text +
                             " when the instance is made",
                         __FILE__, __LINE__, __func__);
                m_params[name] = handler;
            } else {
                m_params[name] = entry.second;
            }
        } catch (const bad_variant_cast& e) {
            warn("Exception processing <param> " + name + ": its value is of type " + e.from +
                     ", not text",
                 __FILE__, __LINE__, __func__);
            m_params[name] = entry.second;
        } catch (const std::exception& e) {
            warn("Exception processing <param> " + name + ": " + e.what(), __FILE__, __LINE__,
                 __func__);
            m_params[name] = entry.second;
        }
    }
}

boost::optional<std::string> PluginCore::getParam(const std::string& name) {
    const VariantMap::const_iterator found = m_params.find(name);
    if (found == m_params.end()) return boost::none;
    return found->second.convert_cast<std::string>();
}

variant PluginCore::getParamVariant(const std::string& name) {
    const VariantMap::const_iterator found = m_params.find(name);
    return found == m_params.end() ? variant() : found->second;
}

bool PluginCore::isWindowless() {
    bool windowless = false;
    const VariantMap::const_iterator found = m_params.find("windowless");
    if (found != m_params.end()) {
        try {
            // A value that does not convert to bool counts as false, as does a parameter that was
            // not given.
            windowless = found->second.convert_cast<bool>();
        } catch (const bad_variant_cast&) {
        }
    }
    m_windowLessParam = windowless;
    return windowless;
}

void PluginCore::setFSPath(const std::string& path) {
    m_filesystemPath = path;
}

bool PluginCore::setReady() {
    Log::trace(component, "Plugin Ready", __FILE__, __LINE__, __func__);
    bool scheduled = false;
    const VariantMap::const_iterator onload = m_params.find("onload");
    if (onload != m_params.end()) {
        try {
            // Held here: the page script run below may destroy the instance.
            const BrowserHostPtr browser = host();
            browser->initJS(this);
            const JSObjectPtr func = onloadFunction(onload->second);
            // A null handle is skipped without a second warning, since setParams has already
            // reported a non-empty name that found nothing.
            if (func) {
                Log::trace(component, "InvokeDelayed(onload)", __FILE__, __LINE__, __func__);
                // The root object is created here if nothing asked for it earlier; an exception
                // from createJSAPI lands in the handlers below and cancels just the onload call.
                const VariantList args{variant(getRootJSAPI())};
                // -1: the page could not be reached, so nothing will call the function.
                scheduled = browser->delayedInvoke(onload_delay_ms, func, args) != -1;
                if (!scheduled)
                    warn("onload not scheduled: the page cannot be reached", __FILE__, __LINE__,
                         __func__);
            }
        } catch (const std::exception& e) {
            warn(std::string("onload not scheduled: ") + e.what(), __FILE__, __LINE__, __func__);
        } catch (...) {
            warn("onload not scheduled: unknown exception", __FILE__, __LINE__, __func__);
        }
    }
    // Reached whether onload was absent, scheduled or failed, so a page's faulty handler does not
    // hold up the plug-in's own start.
    onPluginReady();
    return scheduled;
}

JSAPIPtr PluginCore::getRootJSAPI() {
    // Assigned after createJSAPI returns, so an exception leaves m_api empty and the next call
    // tries again.
    if (!m_api) m_api = createJSAPI();
    return m_api;
}

bool PluginCore::handleUnsolicitedStream(BrowserStreamRequest&) {
    return false;
}

}  // namespace PF
