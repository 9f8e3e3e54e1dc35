#pragma once

#include <boost/cstdint.hpp>
#include <boost/noncopyable.hpp>
#include <boost/thread/mutex.hpp>
#include <deque>
#include <map>
#include <utility>

#include "PluginCore/Mac/OneShotManagerHelper.h"
#include "loader/module_static.h"

namespace PF {

// The process-wide queue through which calls from any thread reach the browser's main thread:
// one first-in-first-out list of callbacks per registered plug-in instance (the NPP). A burst
// of callbacks costs one perform request on the main thread's run loop, whose drain runs
// everything queued until then, callbacks queued meanwhile included: instance by instance in
// ascending handle order, each instance's in the order queued.
//
// Made on first use; freed with the module's static objects only once no thread of the module
// may still run (platform::module_static), so workers and late callbacks never meet it torn
// down at process exit.
//
// Threads: scheduling, registering and unregistering from any thread, also from inside a
// running callback; the drain on the main thread. The one mutex is never held while a callback
// runs.
class OneShotManager : private boost::noncopyable {
public:
    typedef void (*Callback)(void*);
    typedef std::pair<void*, Callback> Entry;  // the caller's data, then the function

    static OneShotManager& getInstance();

    // Gives the instance an empty queue, unless it has one already.
    void npp_register(void* instance);
    // Removes the instance's queue; its callbacks never run (their data stays the callers').
    void npp_unregister(void* instance);
    // Queues func(userData) for the instance, and asks the main thread for a drain when nothing
    // was pending. Never runs it inside this call. A call for an instance without a queue is
    // dropped silently.
    void npp_scheduleAsyncCallback(void* instance, Callback func, void* userData);
    // Takes the next entry: the front of the queue of the lowest instance that has one.
    bool npp_nextCallback(Entry& entry);
    // Runs every queued callback on this thread. An exception from one is logged, and the
    // next one runs.
    void npp_asyncCallback();

    // The number of callbacks queued over all instances.
    int pendingCount() const;
    // The number of drains asked of the main thread so far.
    boost::uint64_t performRequests() const;

private:
    friend class tirov::platform::module_static<OneShotManager>;
    OneShotManager();
    ~OneShotManager() = default;

    mutable boost::mutex m_mutex;  // guards every field below
    std::map<void*, std::deque<Entry>> m_queues;
    OneShotManagerHelper m_helper;
    int m_pendingCount = 0;
    boost::uint64_t m_performRequests = 0;
};

}  // namespace PF
