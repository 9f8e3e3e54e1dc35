#pragma once

#include <boost/thread/lock_types.hpp>
#include <boost/thread/recursive_mutex.hpp>

namespace PF {

// The mutex of a scriptable object's security zones (JSAPIImpl): a recursive mutex whose locks
// pass through a function of its own, out of line, so that a stack shows when a zone mutex is
// being taken. ThreadSanitizer is told that two objects' zone mutexes may nest in either order
// (tests/tsan.supp names that function): only the main thread takes them. Same thread as the
// recursive mutex: any, the lock is released by the thread that took it.
class zone_mutex {
public:
    zone_mutex() = default;
    zone_mutex(const zone_mutex&) = delete;
    zone_mutex& operator=(const zone_mutex&) = delete;

    void lock();
    void unlock();

private:
    boost::recursive_mutex m_mutex;
};

typedef boost::unique_lock<zone_mutex> zone_lock;

}  // namespace PF
