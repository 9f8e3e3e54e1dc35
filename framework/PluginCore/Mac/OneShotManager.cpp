/*
 * Queues callbacks per instance under one mutex and runs them later from a single drain.
 * m_pendingCount is the sum of all queue lengths, and its step from 0 to 1 is what requests a
 * drain, so each change to a queue must change the count under the same lock.
 */
#include "PluginCore/Mac/OneShotManager.h"

#include "PluginAuto/log4cplus/Log.h"

namespace PF {

OneShotManager& OneShotManager::getInstance() {
    static tirov::platform::module_static<OneShotManager> manager(new OneShotManager());
    return *manager;
}

OneShotManager::OneShotManager() {
    m_helper.setManager(this);
}

void OneShotManager::npp_register(void* instance) {
    boost::mutex::scoped_lock lock(m_mutex);
    m_queues.emplace(instance, std::deque<Entry>());
}

void OneShotManager::npp_unregister(void* instance) {
    boost::mutex::scoped_lock lock(m_mutex);
    const auto found = m_queues.find(instance);
    if (found == m_queues.end()) return;
    // The dropped entries leave the count too: with 3 pending, 2 of them here, 1 remains.
    // Otherwise it would never return to 0, and later callbacks would get no drain.
    m_pendingCount -= static_cast<int>(found->second.size());
    m_queues.erase(found);
}

void OneShotManager::npp_scheduleAsyncCallback(void* instance, Callback func, void* userData) {
    boost::mutex::scoped_lock lock(m_mutex);
    const auto found = m_queues.find(instance);
    if (found == m_queues.end()) return;
    // The request only posts, so it may go out under the lock; made first, a failure to make
    // it leaves the queue as it was.
    if (m_pendingCount == 0) {
        m_helper.performShoot();
        ++m_performRequests;
    }
    found->second.emplace_back(userData, func);
    ++m_pendingCount;
}

bool OneShotManager::npp_nextCallback(Entry& entry) {
    boost::mutex::scoped_lock lock(m_mutex);
    // The scan starts at the lowest handle each time. With A1 and A2 queued for a lower instance
    // and B1 for a higher one, the order is A1, A2, B1; if A1 queues A3, that runs before B1.
    for (auto& queue : m_queues) {
        if (queue.second.empty()) continue;
        entry = queue.second.front();
        queue.second.pop_front();
        --m_pendingCount;
        return true;
    }
    return false;
}

void OneShotManager::npp_asyncCallback() {
    Entry entry(nullptr, nullptr);
    while (npp_nextCallback(entry)) {
        try {
            // The lock is free here, so the callback may schedule or unregister. If it was the
            // last entry, scheduling finds the count at 0 and requests another drain, although
            // this loop also picks the new entry up; a drain that finds nothing just returns.
            entry.second(entry.first);
        } catch (...) {
            Log::currentException("PluginCore", "Main-thread callback failed", __FILE__, __LINE__,
                                  __func__);
        }
    }
}

int OneShotManager::pendingCount() const {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_pendingCount;
}

boost::uint64_t OneShotManager::performRequests() const {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_performRequests;
}

}  // namespace PF
