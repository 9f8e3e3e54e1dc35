#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>
#include <boost/weak_ptr.hpp>
#include <memory>
#include <string>

#include "ScriptingCore/script_error.h"
#include "ScriptingCore/variant.h"

namespace PF {

class BrowserHost;
typedef boost::shared_ptr<BrowserHost> BrowserHostPtr;
typedef boost::weak_ptr<BrowserHost> BrowserHostWeakPtr;

namespace detail {

// One fire-and-forget call on its way to the main thread: the call and a strong reference to
// the object it runs on. run() is handed to the browser with the record; it runs the call once
// and frees the record.
template <class C, class Functor>
struct main_thread_call {
    boost::shared_ptr<C> object;
    Functor func;

    static void run(void* data) {
        std::unique_ptr<main_thread_call> call(static_cast<main_thread_call*>(data));
        try {
            call->func();
        } catch (const script_error&) {
            // Nobody waits for the result of a queued call, so its script errors go nowhere.
        } catch (const bad_variant_cast&) {
        }
    }
};

}  // namespace detail

// The browser's services for one plug-in instance. Made on the browser's main thread and held
// by shared pointers; page-object handles hold it weakly, so a handle outliving its instance
// sees the host gone. The browser binding implements the pure operations.
class BrowserHost : public boost::enable_shared_from_this<BrowserHost>, private boost::noncopyable {
public:
    BrowserHost();
    virtual ~BrowserHost();

    // Any thread: whether the caller is the thread that made the host.
    bool isMainThread() const;

    // Any thread: asks the browser to run func(userData) once on its main thread, never inside
    // this call. False when refused: func will not run and userData stays the caller's.
    bool ScheduleAsyncCall(void (*func)(void*), void* userData) const;

    // Any thread: queues func() for the main thread without waiting, and keeps obj alive until it
    // has run. A refused call is dropped at once (obj released, nothing reported). On the main
    // thread a script_error or bad_variant_cast from func is dropped; anything else reaches the
    // main thread's dispatcher.
    template <class C, class Functor>
    void ScheduleOnMainThread(const boost::shared_ptr<C>& obj, Functor func) const {
        typedef detail::main_thread_call<C, Functor> call_type;
        std::unique_ptr<call_type> call(new call_type{obj, func});
        if (ScheduleAsyncCall(&call_type::run, call.get())) call.release();
    }

    // Main thread only: calls the page function func, or its method fname when that is not
    // empty, from page script after delay milliseconds. Returns the page's timer id, or -1 when
    // the page cannot be reached.
    virtual int delayedInvoke(const int delay, const JSObjectPtr& func, const VariantList& args,
                              const std::string& fname = std::string()) = 0;

protected:
    // Any thread: hands func(userData) to the browser for its main thread; false when refused.
    virtual bool _scheduleAsyncCall(void (*func)(void*), void* userData) const = 0;

private:
    boost::thread::id m_threadId;
};

}  // namespace PF
