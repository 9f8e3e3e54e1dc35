#include "core/studio/action_queue.h"

#include <algorithm>
#include <boost/chrono/duration.hpp>
#include <boost/thread/locks.hpp>
#include <boost/weak_ptr.hpp>
#include <map>

namespace tirov {
namespace audio {

namespace {

// Queues by buffer. Entries are weak: a queue lives as long as the actions that use it, and an
// expired entry (its buffer possibly gone, its address reused) is replaced by a new queue.
struct registry {
    boost::mutex mutex;
    std::map<const audio_buffer*, boost::weak_ptr<action_queue>> queues;
};

// Never destroyed: detached workers may still look queues up while the process exits.
registry& the_registry() {
    static registry* const instance = new registry;
    return *instance;
}

}  // namespace

action_queue::ptr action_queue::of(const audio_buffer::ptr& buffer) {
    registry& r = the_registry();
    boost::lock_guard<boost::mutex> lock(r.mutex);
    for (auto it = r.queues.begin(); it != r.queues.end();) {
        if (it->second.expired())
            it = r.queues.erase(it);
        else
            ++it;
    }
    boost::weak_ptr<action_queue>& entry = r.queues[buffer.get()];
    ptr queue = entry.lock();
    if (!queue) {
        queue.reset(new action_queue);
        entry = queue;
    }
    return queue;
}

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

void action_queue::wait_idle(const std::function<void()>& waiting) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    while (m_running) {
        lock.unlock();
        waiting();
        lock.lock();
        if (m_running) m_changed.wait_for(lock, boost::chrono::milliseconds(50));
    }
}

}  // namespace audio
}  // namespace tirov
