#include "core/studio/wake_signal.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <cstdint>

#include "loader/module_static.h"

namespace tirov {
namespace audio {

namespace {

// The count of raises: a waiter notes it before it asks, and sleeps only while it is unchanged,
// so a raise between its question and its sleep wakes it at once. Workers a shut-down gave up
// on still use it when they end, to the end of the process (module_static).
struct signal_state {
    boost::mutex mutex;
    boost::condition_variable raised;
    std::uint64_t raises = 0;
};

signal_state& state() {
    static platform::module_static<signal_state> instance(new signal_state);
    return *instance;
}

std::uint64_t raises_so_far() {
    signal_state& s = state();
    boost::lock_guard<boost::mutex> lock(s.mutex);
    return s.raises;
}

}  // namespace

void wake_signal::raise() {
    signal_state& s = state();
    boost::lock_guard<boost::mutex> lock(s.mutex);
    ++s.raises;
    s.raised.notify_all();
}

void wake_signal::wait(const std::function<bool()>& done) {
    signal_state& s = state();
    for (;;) {
        const std::uint64_t seen = raises_so_far();
        if (done()) return;
        boost::unique_lock<boost::mutex> lock(s.mutex);
        while (s.raises == seen) s.raised.wait(lock);
    }
}

bool wake_signal::wait_until(time_point deadline, const std::function<bool()>& done) {
    if (deadline == never()) {
        wait(done);
        return true;
    }
    signal_state& s = state();
    for (;;) {
        const std::uint64_t seen = raises_so_far();
        if (done()) return true;
        boost::unique_lock<boost::mutex> lock(s.mutex);
        while (s.raises == seen)
            if (s.raised.wait_until(lock, deadline) == boost::cv_status::timeout &&
                s.raises == seen) {
                lock.unlock();
                return done();
            }
    }
}

}  // namespace audio
}  // namespace tirov
