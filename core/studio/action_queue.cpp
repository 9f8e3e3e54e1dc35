#include "core/studio/action_queue.h"

#include <algorithm>
#include <boost/chrono/duration.hpp>
#include <boost/thread/locks.hpp>

namespace tirov {
namespace audio {

action_queue::place::place(const ptr& queue) : m_queue(queue), m_queued(true) {
    boost::lock_guard<boost::mutex> lock(m_queue->m_mutex);
    m_queue->m_places.push_back(this);
}

action_queue::place::~place() {
    leave();
}

void action_queue::place::wait_turn() {
    boost::unique_lock<boost::mutex> lock(m_queue->m_mutex);
    while (m_queued && m_queue->m_places.front() != this) m_queue->m_changed.wait(lock);
}

void action_queue::place::leave() {
    boost::lock_guard<boost::mutex> lock(m_queue->m_mutex);
    if (!m_queued) return;
    m_queued = false;
    m_queue->m_places.remove(this);
    m_queue->m_changed.notify_all();
}

void action_queue::set_running(bool running) {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_running = running;
    m_changed.notify_all();
}

bool action_queue::wait_idle(const std::function<bool()>& keep_waiting) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    while (m_running) {
        lock.unlock();
        if (!keep_waiting()) return false;
        lock.lock();
        if (m_running) m_changed.wait_for(lock, boost::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace audio
}  // namespace tirov
