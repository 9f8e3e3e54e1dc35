/*
 * Hands work from any thread to the one that calls run_until, through a queue guarded by a mutex.
 */
#include "demo/main_loop.h"

#include <utility>

namespace tirov_demo {

void main_loop::post(task work) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(work));
    }
    m_posted.notify_one();
}

bool main_loop::run_until(const std::function<bool()>& done,
                          std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        task next;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The limit counts only while the queue is empty: a task already queued is still run
            // after the deadline, and done is asked again.
            if (!m_posted.wait_until(lock, deadline, [this] { return !m_tasks.empty(); }))
                return false;
            next = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        next();  // outside the lock: a task may take its time printing
    }
    return true;
}

}  // namespace tirov_demo
