#include "ScriptingCore/CrossThreadCall.h"

#include <boost/chrono/duration.hpp>
#include <exception>

#include "PluginAuto/log4cplus/Log.h"

namespace PF {

namespace {

// How often a waiting caller looks whether the host has shut down.
const boost::chrono::milliseconds wait_slice(10);

}  // namespace

CrossThreadCall::CrossThreadCall(const boost::shared_ptr<FunctorCall>& call)
    : m_call(call), m_returned(false) {}

CrossThreadCall::~CrossThreadCall() {}

void CrossThreadCall::runOnMainThread(const BrowserHostConstPtr& host,
                                      const boost::shared_ptr<FunctorCall>& call) {
    const boost::shared_ptr<CrossThreadCall> record = boost::make_shared<CrossThreadCall>(call);
    std::unique_ptr<boost::weak_ptr<CrossThreadCall>> userData(
        new boost::weak_ptr<CrossThreadCall>(record));
    variant error;
    {
        // Locked before the hand-over, so the main thread cannot announce the return before
        // this thread waits for it.
        boost::unique_lock<boost::mutex> lock(record->m_mutex);
        if (!host->ScheduleAsyncCall(&syncCallbackFunctor, userData.get()))
            throw script_error("Could not marshal to main thread");
        userData.release();
        bool shutDown = false;
        for (;;) {
            shutDown = host->isShutDown();
            if (record->m_returned) break;
            if (shutDown) throw script_error("Shutting down");
            record->m_cond.wait_for(lock, wait_slice);
        }
        // Shut down meanwhile: the call ran, but its instance is gone.
        if (shutDown) throw script_error("Shutting down");
        error = record->m_result;
    }
    if (!error.empty()) throw script_error(error.cast<boost::shared_ptr<script_error>>()->what());
}

void CrossThreadCall::syncCallbackFunctor(void* userData) {
    const std::unique_ptr<boost::weak_ptr<CrossThreadCall>> weak(
        static_cast<boost::weak_ptr<CrossThreadCall>*>(userData));
    // Gone when its caller has stopped waiting: then nobody wants the call.
    const boost::shared_ptr<CrossThreadCall> record = weak->lock();
    if (!record) return;

    // Whatever the call throws, its caller is woken and told.
    variant error;
    try {
        record->m_call->call();
    } catch (const std::exception& e) {
        error = boost::make_shared<script_error>(e.what());
    } catch (...) {
        error = boost::make_shared<script_error>("Unknown exception");
    }
    boost::lock_guard<boost::mutex> lock(record->m_mutex);
    record->m_result = error;
    record->m_returned = true;
    record->m_cond.notify_one();
}

void CrossThreadCall::asyncCallbackFunctor(void* userData) {
    const std::unique_ptr<CrossThreadCall> record(static_cast<CrossThreadCall*>(userData));
    try {
        record->m_call->call();
    } catch (...) {
        // Nobody waits for this call: its failure ends here.
        Log::currentException("BrowserHost", "Call on the main thread failed", __FILE__, __LINE__,
                              __func__);
    }
}

}  // namespace PF
