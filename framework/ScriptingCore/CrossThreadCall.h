#pragma once

#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <memory>
#include <type_traits>

#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/FunctorCall.h"
#include "ScriptingCore/variant.h"

namespace PF {

// One packaged call on its way to the browser's main thread, through the host's
// ScheduleAsyncCall. The synchronous form is owned by its caller, who waits on it; the main
// thread reaches it through a weak pointer, so a caller that has stopped waiting leaves nothing
// behind for the main thread to write into. The asynchronous form is owned by the main thread
// once it is handed over, and deleted there after its call.
class CrossThreadCall : private boost::noncopyable {
public:
    explicit CrossThreadCall(const boost::shared_ptr<FunctorCall>& call);
    virtual ~CrossThreadCall();

    // BrowserHost::CallOnMainThread.
    template <class Functor>
    static detail::call_result_t<Functor> syncCall(const BrowserHostConstPtr& host, Functor func) {
        typedef detail::call_result_t<Functor> result_type;
        typedef FunctorCallImpl<Functor, bool, result_type> packaged_type;
        const boost::shared_ptr<packaged_type> packaged = boost::make_shared<packaged_type>(func);
        if (host->isMainThread()) {
            packaged->call();
        } else {
            runOnMainThread(host, packaged);
        }
        return packaged->takeResult();
    }

    // BrowserHost::ScheduleOnMainThread.
    template <class C, class Functor>
    static void asyncCall(const BrowserHostConstPtr& host, const boost::shared_ptr<C>& obj,
                          Functor func) {
        typedef FunctorCallImpl<Functor, C, void> packaged_type;
        std::unique_ptr<CrossThreadCall> record(
            new CrossThreadCall(boost::make_shared<packaged_type>(obj, func)));
        if (host->ScheduleAsyncCall(&asyncCallbackFunctor, record.get())) record.release();
    }

    // Main thread: run a call handed over by runOnMainThread (user data: a new weak pointer to
    // the record, deleted here) or by asyncCall (user data: the record, deleted here).
    static void syncCallbackFunctor(void* userData);
    static void asyncCallbackFunctor(void* userData);

private:
    // Off the main thread: hands `call` to the main thread and waits until it has run there.
    // Throws what CallOnMainThread documents; the result stays in `call`.
    static void runOnMainThread(const BrowserHostConstPtr& host,
                                const boost::shared_ptr<FunctorCall>& call);

    const boost::shared_ptr<FunctorCall> m_call;
    variant m_result;  // the error the call raised on the main thread, as a shared script_error
    bool m_returned;   // the call has run on the main thread
    boost::condition_variable m_cond;
    boost::mutex m_mutex;  // guards m_result and m_returned
};

template <class C, class Functor>
void BrowserHost::ScheduleOnMainThread(const boost::shared_ptr<C>& obj, Functor func) const {
    CrossThreadCall::asyncCall(shared_from_this(), obj, func);
}

template <class Functor>
detail::call_result_t<Functor> BrowserHost::CallOnMainThread(Functor func) const {
    return CrossThreadCall::syncCall(shared_from_this(), func);
}

}  // namespace PF
