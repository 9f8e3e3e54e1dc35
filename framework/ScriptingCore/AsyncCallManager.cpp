#include "ScriptingCore/AsyncCallManager.h"

#include <algorithm>

#include "PluginAuto/log4cplus/Log.h"

namespace PF {

void _asyncCallData::call() {
    const Function function = m_function;
    if (!function) return;
    m_function = nullptr;
    m_called = true;
    function(m_data);
}

void asyncCallWrapper(void* data) {
    _asyncCallData* record = static_cast<_asyncCallData*>(data);
    if (const boost::shared_ptr<AsyncCallManager> manager = record->m_manager.lock()) {
        manager->call(record);
        return;
    }
    // Its manager went without a shutdown and left it pending: nobody else holds it now.
    delete record;
}

AsyncCallManager::AsyncCallManager() : m_callCounter(1) {}

AsyncCallManager::~AsyncCallManager() = default;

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
    m_pending.insert(record.get());
    m_callCounter = callId;
    return record.release();
}

void AsyncCallManager::call(_asyncCallData* record) {
    {
        boost::mutex::scoped_lock lock(m_mutex);
        if (m_pending.erase(record) == 0) return;
    }
    const std::unique_ptr<_asyncCallData> owned(record);
    owned->call();
}

void AsyncCallManager::remove(_asyncCallData* record) {
    boost::mutex::scoped_lock lock(m_mutex);
    if (m_pending.erase(record) != 0) delete record;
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
