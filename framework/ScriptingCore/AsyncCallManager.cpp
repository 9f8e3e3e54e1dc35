#include "ScriptingCore/AsyncCallManager.h"

#include <algorithm>
#include <unordered_map>

#include "PluginAuto/log4cplus/Log.h"
#include "loader/module_static.h"

namespace PF {

void _asyncCallData::call() {
    if (m_called) return;
    m_called = true;
    const Function function = m_function;
    m_function = nullptr;
    if (function) function(m_data);
}

namespace {

// Every record that may still be delivered, by address; the only owner of records. A delivery
// looks its pointer up here before it reads anything. Freed only as module_static says: the
// browser may deliver while the process ends. Its lock may be taken under a manager's lock,
// never the other way, and is never held while a call runs.
class live_records {
public:
    static live_records& instance() {
        static tirov::platform::module_static<live_records> book(new live_records);
        return *book;
    }

    void add(std::unique_ptr<_asyncCallData> record) {
        boost::mutex::scoped_lock lock(m_mutex);
        _asyncCallData* const key = record.get();
        m_records.emplace(key, std::move(record));
    }

    // The manager of a live record; false when the address holds none.
    bool manager_of(_asyncCallData* record, boost::weak_ptr<AsyncCallManager>& manager) {
        boost::mutex::scoped_lock lock(m_mutex);
        const auto found = m_records.find(record);
        if (found == m_records.end()) return false;
        manager = found->second->m_manager;
        return true;
    }

    // Frees a live record; an address that holds none is not touched. With only_if_never_run,
    // a record that has run (at its manager's shutdown: the manager frees it) is left alone.
    void free(_asyncCallData* record, bool only_if_never_run = false) {
        std::unique_ptr<_asyncCallData> owned;
        {
            boost::mutex::scoped_lock lock(m_mutex);
            const auto found = m_records.find(record);
            if (found == m_records.end() || (only_if_never_run && found->second->m_called)) return;
            owned = std::move(found->second);
            m_records.erase(found);
        }
    }

private:
    boost::mutex m_mutex;
    std::unordered_map<_asyncCallData*, std::unique_ptr<_asyncCallData>> m_records;
};

// Frees a record through the book at the end of a scope, also when its call throws.
class freed_at_end : private boost::noncopyable {
public:
    explicit freed_at_end(_asyncCallData* record) : m_record(record) {}
    ~freed_at_end() { live_records::instance().free(m_record); }

private:
    _asyncCallData* const m_record;
};

}  // namespace

void asyncCallWrapper(void* data) {
    _asyncCallData* const record = static_cast<_asyncCallData*>(data);
    boost::weak_ptr<AsyncCallManager> owner;
    if (!live_records::instance().manager_of(record, owner)) return;  // delivered before
    if (const boost::shared_ptr<AsyncCallManager> manager = owner.lock()) {
        manager->call(record);
        return;
    }
    // Its manager went without a shutdown and left it pending: nobody else frees it now. One
    // the manager ran at shutdown is the manager's destructor's to free, perhaps running now.
    live_records::instance().free(record, true);
}

AsyncCallManager::AsyncCallManager() : m_callCounter(1) {}

AsyncCallManager::~AsyncCallManager() {
    for (_asyncCallData* record : m_runAtShutdown) live_records::instance().free(record);
}

bool AsyncCallManager::scheduleCall(Function function, void* data,
                                    const Scheduler& scheduleAsyncCall) {
    _asyncCallData* record = makeCallback(function, data);
    bool accepted = false;
    try {
        accepted = scheduleAsyncCall(&asyncCallWrapper, record);
    } catch (...) {
        remove(record);
        throw;
    }
    if (!accepted) remove(record);
    return accepted;
}

_asyncCallData* AsyncCallManager::makeCallback(Function function, void* data) {
    const boost::weak_ptr<AsyncCallManager> self = shared_from_this();
    boost::mutex::scoped_lock lock(m_mutex);
    const boost::uint32_t callId = m_callCounter + 1;
    std::unique_ptr<_asyncCallData> record(new _asyncCallData(function, data, callId, self));
    _asyncCallData* const handle = record.get();
    m_pending.insert(handle);
    try {
        live_records::instance().add(std::move(record));
    } catch (...) {
        m_pending.erase(handle);
        throw;
    }
    m_callCounter = callId;
    return handle;
}

void AsyncCallManager::call(_asyncCallData* record) {
    {
        boost::mutex::scoped_lock lock(m_mutex);
        if (m_pending.erase(record) == 0) return;
    }
    const freed_at_end owned(record);
    record->call();
}

void AsyncCallManager::remove(_asyncCallData* record) {
    {
        boost::mutex::scoped_lock lock(m_mutex);
        if (m_pending.erase(record) == 0) return;
    }
    live_records::instance().free(record);
}

void AsyncCallManager::shutdown() {
    // A call run here may release the last reference to the host and so to this manager.
    const boost::shared_ptr<AsyncCallManager> keepAlive = weak_from_this().lock();

    std::vector<_asyncCallData*> due;
    {
        boost::mutex::scoped_lock lock(m_mutex);
        due.assign(m_pending.begin(), m_pending.end());
        m_runAtShutdown.reserve(m_runAtShutdown.size() + due.size());
        for (_asyncCallData* record : due) m_runAtShutdown.emplace_back(record);
        m_pending.clear();
    }
    // The pending set is ordered by nothing: the calls run in the order they were made.
    std::sort(due.begin(), due.end(), [](const _asyncCallData* a, const _asyncCallData* b) {
        return a->m_callId < b->m_callId;
    });
    for (_asyncCallData* record : due) {
        try {
            record->call();
        } catch (...) {
            Log::currentException("PluginCore", "Asynchronous call failed at shutdown", __FILE__,
                                  __LINE__, __func__);
        }
    }
}

}  // namespace PF
