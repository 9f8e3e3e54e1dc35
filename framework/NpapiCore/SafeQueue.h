#pragma once

#include <boost/noncopyable.hpp>
#include <boost/thread/mutex.hpp>
#include <deque>
#include <utility>

namespace PF {

// A first-in first-out queue that any thread may push to and pop from. The lock is held only
// for the queue's own bookkeeping, never while the caller works with an element.
template <class T>
class SafeQueue : private boost::noncopyable {
public:
    void push(T value) {
        boost::mutex::scoped_lock lock(m_mutex);
        m_queue.push_back(std::move(value));
    }

    // Takes the front element; false when the queue is empty.
    bool try_pop(T& value) {
        boost::mutex::scoped_lock lock(m_mutex);
        if (m_queue.empty()) return false;
        value = std::move(m_queue.front());
        m_queue.pop_front();
        return true;
    }

    bool empty() const {
        boost::mutex::scoped_lock lock(m_mutex);
        return m_queue.empty();
    }

private:
    mutable boost::mutex m_mutex;
    std::deque<T> m_queue;
};

}  // namespace PF
