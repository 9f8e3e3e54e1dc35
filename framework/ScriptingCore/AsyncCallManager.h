#pragma once

#include <boost/cstdint.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/weak_ptr.hpp>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace PF {

class AsyncCallManager;

// One call handed to the browser for its main thread: the browser holds a pointer to it until
// it delivers it to asyncCallWrapper, or forever when it never does. Records are owned by a
// process-wide book of live records, not by the browser's pointer: a delivery of a record no
// longer in it (already delivered, refused, or freed with its manager) touches nothing.
struct _asyncCallData : private boost::noncopyable {
    typedef void (*Function)(void*);

    _asyncCallData(Function function, void* data, boost::uint32_t callId,
                   const boost::weak_ptr<AsyncCallManager>& manager)
        : m_function(function), m_data(data), m_callId(callId), m_manager(manager) {}

    // Runs the function with the data once; a second call does nothing.
    void call();

    Function m_function;  // null once it has run
    void* m_data;         // the scheduler's own: never looked into, never freed here
    boost::uint32_t m_callId;
    bool m_called = false;  // set by the first call; main thread only
    boost::weak_ptr<AsyncCallManager> m_manager;
};

// What the host hands to the browser together with a record. On the main thread: runs the
// record if its manager still has it pending; a record whose manager is gone runs nothing and
// is freed. A record delivered again after it was freed is only looked up, never read; should
// the allocator have given its address to a newer record, that record runs then, still once.
void asyncCallWrapper(void* record);

// The book of the calls that one browser host has handed to the browser for its main thread.
// Each call runs once: when the browser delivers it, or at shutdown if it is still pending then;
// one that the browser refused never runs. Owned by its host through a shared pointer (make it
// with boost::make_shared); records refer back to it weakly.
//
// Threads: scheduleCall, makeCallback and remove from any thread; call (through
// asyncCallWrapper) and shutdown on the main thread. No lock is held while a call runs, so a
// call may schedule again.
class AsyncCallManager : public boost::enable_shared_from_this<AsyncCallManager>,
                         private boost::noncopyable {
public:
    typedef _asyncCallData::Function Function;
    // The host's request to the browser to run function(data) on its main thread later; false
    // when the browser refuses it (the host's _scheduleAsyncCall).
    typedef std::function<bool(Function function, void* data)> Scheduler;

    AsyncCallManager();
    // Frees the records that shutdown ran. Records still pending (no shutdown) stay allocated,
    // since the browser may still deliver them; asyncCallWrapper frees such a record then.
    // Any thread, even while the browser delivers a record of this manager.
    ~AsyncCallManager();

    // Makes a record, hands asyncCallWrapper and the record to `scheduleAsyncCall` and takes the
    // record back when that refuses or throws. Answers whether the call was handed over; an
    // exception passes on once the record is back.
    bool scheduleCall(Function function, void* data, const Scheduler& scheduleAsyncCall);

    // A new pending record with the next call id (the first is 2). Throws boost::bad_weak_ptr
    // when no shared pointer owns the manager.
    _asyncCallData* makeCallback(Function function, void* data);
    // Runs a pending record once and frees it; an exception from its function passes on, after
    // the record is freed. A record that is not pending is not touched (the pointer is only
    // looked up).
    void call(_asyncCallData* record);
    // Frees a pending record without running it; a record that is not pending is not touched.
    void remove(_asyncCallData* record);
    // Runs every pending record now, on this thread, in the order the calls were made (call
    // id). A call that throws is logged and the next one runs. The pending set is empty
    // afterwards; the records stay allocated until the manager goes, so that a later delivery
    // of one of them finds it not pending and runs nothing.
    void shutdown();

private:
    boost::mutex m_mutex;  // guards the fields below; never held while a call runs
    boost::uint32_t m_callCounter;
    std::unordered_set<_asyncCallData*> m_pending;
    std::vector<_asyncCallData*> m_runAtShutdown;  // freed through the book with the manager
};

}  // namespace PF
