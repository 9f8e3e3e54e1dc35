#pragma once

#include <atomic>
#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <boost/thread/thread.hpp>
#include <boost/weak_ptr.hpp>
#include <list>
#include <map>
#include <string>
#include <type_traits>

#include "ScriptingCore/DOM/fwd.h"
#include "ScriptingCore/script_error.h"
#include "ScriptingCore/variant.h"

namespace PF {

class AsyncCallManager;
class BrowserStream;
class BrowserStreamManager;
class BrowserStreamRequest;
class PluginEventSink;
typedef boost::shared_ptr<BrowserStream> BrowserStreamPtr;

class BrowserHost;
typedef boost::shared_ptr<BrowserHost> BrowserHostPtr;
typedef boost::shared_ptr<const BrowserHost> BrowserHostConstPtr;
typedef boost::weak_ptr<BrowserHost> BrowserHostWeakPtr;

namespace detail {

// What a bound call given to BrowserHost::CallOnMainThread returns, as a value.
template <class Functor>
using call_result_t = typename std::decay<typename std::invoke_result<Functor&>::type>::type;

}  // namespace detail

// The browser's services for one plug-in instance: running code on the browser's main thread
// (queued, or waited for from another thread), calling page functions later through a page
// helper function, logging to the page's console, and keeping scriptable objects alive while the
// browser holds them. The browser binding implements the pure operations.
//
// Made on the browser's main thread when the instance is created and held by shared pointers
// (the plug-in core, the scriptable objects; page-object handles hold it weakly). shutdown() runs
// on the main thread when the instance goes: from then on every new call for the main thread is
// refused, and the calls still pending run at once, in the order they were made.
//
// Threads: isMainThread, isShutDown, ScheduleAsyncCall, ScheduleOnMainThread, CallOnMainThread,
// htmlLog, retainJSAPIPtr, releaseJSAPIPtr and freeRetainedObjects from any thread; everything
// else on the main thread only.
class BrowserHost : public boost::enable_shared_from_this<BrowserHost>, private boost::noncopyable {
public:
    BrowserHost();
    virtual ~BrowserHost();

    // The browser instance this host serves.
    virtual void* getContextID() const = 0;

    // Wrappers of the page's document, its window and the element that holds the plug-in.
    virtual DOM::DocumentPtr getDOMDocument() = 0;
    virtual DOM::WindowPtr getDOMWindow() = 0;
    virtual DOM::ElementPtr getDOMElement() = 0;
    // The page's window object itself, or an empty handle when the browser gave none. The page
    // helper function and the page's console are read through it.
    virtual JSObjectPtr getDOMWindowObject() = 0;

    // Does nothing here.
    virtual void Navigate(const std::string& url, const std::string& target);
    // Runs script text in the page; its value is dropped. Fails with the binding's errors.
    virtual void evaluateJavaScript(const std::string& script) = 0;
    // The same with the text converted to UTF-8.
    virtual void evaluateJavaScript(const std::wstring& script);
    // Defines the page helper function for delayed calls, "window.__PF_CALL_<id>", under an id
    // made from `identity`, by evaluating its text; the last name defined is the one used.
    virtual void initJS(const void* identity);
    // Any thread: writes the message to the page's console later, on the main thread. Never
    // fails the caller; dropped when logging is off or the host is shut down.
    virtual void htmlLog(const std::string& message);
    virtual void setEnableHtmlLog(const bool enabled = true);

    // The instance goes: the retained scriptable objects are shut down and let go, the host
    // refuses every new call for the main thread, and the calls still pending run now, in the
    // order they were made. Waiting callers see "Shutting down" within one wait slice.
    virtual void shutdown();

    // Releases the browser objects whose release was deferred to the main thread.
    virtual void DoDeferredRelease() = 0;
    // Fills "type", "hostname" and "port" of `settings` with the proxy for `url`: the browser's
    // answer, else the system's settings. Whether a proxy applies.
    virtual bool DetectProxySettings(std::map<std::string, std::string>& settings,
                                     const std::string& url) = 0;

    // Main thread: browser streams. The request form with `enableAsyncHelper` set, a completion
    // callback and no sink fetches the whole URL through the simple stream helper and returns
    // the helper's stream; otherwise it opens the stream directly and keeps it until it
    // completes. An empty pointer when the browser refuses the request. The other forms build a
    // "GET" or "POST" request for `url` and take the helper road. The unsolicited form wraps a
    // stream the browser opened on its own and keeps it until it completes. These live with the
    // stream classes (the plug-in core's library): a program that uses them links it, and they
    // are not virtual, so that a host of a program without streams needs none of it.
    BrowserStreamPtr createStream(const BrowserStreamRequest& request, bool enableAsyncHelper);
    BrowserStreamPtr createStream(const std::string& url,
                                  const boost::shared_ptr<PluginEventSink>& sink, bool cache = true,
                                  bool seekable = false,
                                  unsigned long internalBufferSize = 128 * 1024);
    BrowserStreamPtr createPostStream(const std::string& url,
                                      const boost::shared_ptr<PluginEventSink>& sink,
                                      const std::string& postdata, bool cache = true,
                                      bool seekable = false,
                                      unsigned long internalBufferSize = 128 * 1024);
    BrowserStreamPtr createUnsolicitedStream(const BrowserStreamRequest& request);

    // New wrappers of each kind over a page object.
    virtual DOM::WindowPtr _createWindow(const JSObjectPtr& obj) const;
    virtual DOM::DocumentPtr _createDocument(const JSObjectPtr& obj) const;
    virtual DOM::ElementPtr _createElement(const JSObjectPtr& obj) const;
    virtual DOM::NodePtr _createNode(const JSObjectPtr& obj) const;

    // Any thread: whether the caller is the thread that made the host (the browser's main
    // thread).
    bool isMainThread() const;
    // Marks the entry points that the browser calls on its main thread; checks nothing.
    void assertMainThread() const {}
    // Any thread: whether shutdown has begun.
    bool isShutDown() const { return m_shutDown.load(std::memory_order_acquire); }

    // Any thread: asks the browser to run func(userData) once on its main thread, never inside
    // this call; a call still pending at shutdown runs then. True when func has run or will
    // run; false when refused (shut down, or the browser would not take it): then func will not
    // run and userData stays the caller's.
    bool ScheduleAsyncCall(void (*func)(void*), void* userData) const;

    // Any thread: queues func() for the main thread without waiting, and keeps obj alive until
    // it has run. A refused call is dropped at once (obj is released before this returns,
    // nothing is reported); what func throws on the main thread is logged and dropped.
    template <class C, class Functor>
    void ScheduleOnMainThread(const boost::shared_ptr<C>& obj, Functor func) const;

    // Any thread: runs func() on the main thread and returns its result, waiting for it in
    // 10 ms slices; on the main thread it runs at once and what it throws passes on unchanged.
    // From another thread the errors are script_errors: "Could not marshal to main thread" when
    // the host refuses the call, "Shutting down" when the host shuts down while the caller
    // waits, and the message of what func threw ("Unknown exception" for what is not a
    // std::exception). boost::bad_weak_ptr when no shared pointer owns the host.
    template <class Functor>
    detail::call_result_t<Functor> CallOnMainThread(Functor func) const;

    // Any thread: keeps a scriptable object alive for the browser, once per call.
    void retainJSAPIPtr(const JSAPIPtr& obj);
    // Any thread: drops one retain of obj (nothing when it has none); on the main thread the
    // deferred releases run too.
    void releaseJSAPIPtr(const JSAPIPtr& obj);
    // Any thread: drops every retain; on the main thread the deferred releases run too.
    void freeRetainedObjects();

    // Main thread: calls the page function func, or its method fname when that is not empty,
    // from page script after delay milliseconds, through the page helper. Returns the page's
    // timer id, or -1 when the page has no window or no helper. Page errors pass on; a timer id
    // that is not a number is a bad_variant_cast.
    int delayedInvoke(const int delay, const JSObjectPtr& func, const VariantList& args,
                      const std::string& fname = std::string());
    // Main thread: the page helper function, defining it first when it is missing; an empty
    // handle when the page has no window or the helper cannot be found.
    JSObjectPtr getDelayedInvokeDelegate();
    // Main thread, while the browser's functions may still be called (the instance is being
    // destroyed): marks the page helper retired, so that the calls it has handed to page timers
    // and not yet made are dropped when the timers fire. Never throws; failures are logged.
    void retireDelayedInvokeDelegate() noexcept;

    // Main thread: the queued half of htmlLog; takes over its record.
    static void AsyncHtmlLog(void* logRecord);
    // Any thread: whether the calling thread is writing a message to a page console now
    // (AsyncHtmlLog). What it logs meanwhile, the report of a failed write among it, must not be
    // sent to the page console again: that would feed itself.
    static bool isWritingHtmlLog();

protected:
    // Any thread: hands func(userData) to the browser for its main thread; false when refused.
    // Called with the host's cross-thread lock held shared: it must not wait for the main
    // thread.
    virtual bool _scheduleAsyncCall(void (*func)(void*), void* userData) const = 0;
    // Main thread: opens a browser stream for the request; a stream the browser started itself.
    virtual BrowserStreamPtr _createStream(const BrowserStreamRequest& request) = 0;
    virtual BrowserStreamPtr _createUnsolicitedStream(const BrowserStreamRequest& request) = 0;

private:
    // Main thread: keeps the stream until it completes (nothing once shut down).
    void retainStream(const BrowserStreamPtr& stream);

    const boost::shared_ptr<AsyncCallManager> m_callManager;
    const boost::thread::id m_threadId;
    std::atomic<bool> m_shutDown;
    // Held shared while a call is handed to the browser, and exclusively while shutdown sets
    // the flag: no call is handed over after the pending ones have run.
    mutable boost::shared_mutex m_crossThreadMutex;
    boost::recursive_mutex m_retainedMutex;  // guards m_retained
    std::list<JSAPIPtr> m_retained;          // one entry per retain, in retain order
    std::atomic<bool> m_htmlLogEnabled;
    std::string m_delayedCallHelper;  // main thread; empty until initJS
    // Main thread: keeps the streams this host opened until they complete. Made with the first
    // stream, dropped by shutdown (streams opened later are not kept).
    boost::shared_ptr<BrowserStreamManager> m_streamManager;
};

}  // namespace PF

// The templates above carry their calls as CrossThreadCall records.
#include "ScriptingCore/CrossThreadCall.h"
