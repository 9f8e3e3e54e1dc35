#pragma once

#include <boost/logic/tribool.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <string>

#include "PluginCore/PluginEventSink.h"
#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/variant.h"

namespace PF {

class BrowserStreamRequest;
class PluginWindow;

// The browser-independent heart of one plug-in instance. The instance object hands it the
// instance's host, its <param> values and its window, tells it when the instance is ready and
// asks it for the root scriptable object that page script sees. The plug-in class derives from
// it, supplies that object (createJSAPI) and handles the window's events (HandleEvent).
//
// Always owned by a boost::shared_ptr (the factory makes it with boost::make_shared): the
// window holds it weakly as an observer. Main thread only; it takes no lock.
class PluginCore : public PluginEventSink {
public:
    // Starts logging unless it has been started.
    PluginCore();
    // Shuts the host down, then lets go of the root object, the parameters, the path and the
    // host, in that order.
    ~PluginCore() override;

    // Logs the operating system and the browser interface the instance runs on.
    static void setPlatform(const std::string& os, const std::string& browser);

    virtual void SetHost(const BrowserHostPtr& host);
    virtual PluginWindow* GetWindow() const;
    virtual void setScriptingOnly(bool scriptingOnly);
    virtual bool isScriptingOnly() const;

    // Observes the window (it receives an AttachedEvent at once), after leaving the window
    // observed so far. The window stays the caller's. Setting the observed window again changes
    // nothing, and a null window only leaves the current one.
    virtual void SetWindow(PluginWindow* window);
    // Leaves the observed window (it receives a DetachedEvent); without one, only logs.
    virtual void ClearWindow();

    // The instance is ready: calls the page function named by the "onload" parameter 250 ms
    // from now with the root object, then onPluginReady. True when that call was scheduled;
    // never throws because of "onload".
    virtual bool setReady();
    virtual void onPluginReady() {}
    virtual void shutdown() {}

    // The root scriptable object, made once through createJSAPI (again after a null one). An
    // exception of createJSAPI passes on and nothing is kept.
    virtual JSAPIPtr createJSAPI() = 0;
    virtual JSAPIPtr getRootJSAPI();

    // Whether the "windowless" parameter converts to true; read anew on each call.
    virtual bool isWindowless();
    virtual void setFSPath(const std::string& path);

    // Merges the parameters in, by name. A value whose name begins with "on" names a window
    // property holding a page function: the handle on that function (null for an empty or null
    // property, with a warning naming it unless the value is empty) is kept instead. A value
    // that fails this is kept as given, with a warning.
    virtual void setParams(const VariantMap& params);
    // The parameter as text; none when it was not given. bad_variant_cast when it is no text
    // (a page function, say).
    virtual boost::optional<std::string> getParam(const std::string& name);
    // The parameter as kept; empty when it was not given.
    virtual variant getParamVariant(const std::string& name);

    // A stream the browser opened by itself: the default takes none (answers false).
    virtual bool handleUnsolicitedStream(BrowserStreamRequest& request);
    virtual BrowserHostPtr getHost() const;

protected:
    BrowserHostPtr m_host;
    // Kept from the first getRootJSAPI; the plug-in class lets go of it first when it goes.
    JSAPIPtr m_api;

private:
    // The host, or std::runtime_error when none has been set.
    const BrowserHostPtr& host() const;
    // The page function held by the window property `name`, or a null handle;
    // std::invalid_argument saying what the page holds there when that is no object.
    JSObjectPtr pageFunction(const std::string& name) const;
    // The "onload" function as setParams kept it, or a null handle; std::invalid_argument,
    // in words, when setParams kept the name because the page held no function under it.
    static JSObjectPtr onloadFunction(const variant& kept);

    std::string m_filesystemPath;
    VariantMap m_params;
    PluginWindow* m_window;
    boost::tribool m_windowLessParam;
    bool m_scriptingOnly;
};

typedef boost::shared_ptr<PluginCore> PluginCorePtr;

}  // namespace PF
