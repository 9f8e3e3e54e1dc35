#include "core/studio/worker_registry.h"

#include <atomic>
#include <boost/chrono/system_clocks.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <list>
#include <utility>

#include "core/studio/wake_signal.h"
#include "core/util/thread_signals.h"
#include "loader/module_static.h"

namespace tirov {
namespace audio {

namespace {

struct worker {
    boost::thread thread;
    bool done;  // its work has returned and released what it held
};

// The workers' threads from their launch until the reaper has joined them. The reaper is a
// thread of its own, started with the first worker after a start or a complete shut-down and
// ended by the next complete shut-down: joining an ended worker waits for its thread's exit
// clean-up, and that wait belongs to no caller's thread.
struct registry {
    boost::mutex mutex;                 // guards everything below but shutting_down
    boost::condition_variable changed;  // a worker's work returned, a thread was joined, or the
                                        // reaper is asked to end
    std::list<worker> workers;          // launched, not yet taken by the reaper
    std::size_t joining = 0;            // taken by the reaper, not yet joined
    boost::thread reaper;               // not-a-thread while none runs
    bool reaper_ends = false;           // the reaper is asked to end once nothing is left
    std::atomic<bool> shutting_down{false};

    bool busy() const { return !workers.empty() || joining > 0; }
};

registry& the_registry() {
    static platform::module_static<registry> instance(new registry);
    return *instance;
}

void reap(registry& r) {
    boost::unique_lock<boost::mutex> lock(r.mutex);
    for (;;) {
        std::list<worker> finished;
        for (auto it = r.workers.begin(); it != r.workers.end();) {
            const auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), r.workers, it);
            it = next;
        }
        if (finished.empty()) {
            if (r.reaper_ends && !r.busy()) return;
            r.changed.wait(lock);
            continue;
        }
        r.joining += finished.size();
        lock.unlock();
        for (worker& w : finished) w.thread.join();
        lock.lock();
        r.joining -= finished.size();
        r.changed.notify_all();
    }
}

}  // namespace

void worker_registry::launch(std::unique_ptr<job> work) {
    registry& r = the_registry();
    boost::unique_lock<boost::mutex> lock(r.mutex);
    if (!r.reaper.joinable()) {
        r.reaper_ends = false;
        r.reaper = boost::thread([&r] { reap(r); });
    }
    // Entered before the thread starts, so that its end always finds its entry.
    r.workers.push_back(worker{boost::thread(), false});
    const std::list<worker>::iterator entry = std::prev(r.workers.end());
    job* const raw = work.release();
    try {
        entry->thread = boost::thread([&r, raw, entry] {
            util::block_file_size_signal();  // a write past the size limit fails, not the process
            std::unique_ptr<job> owned(raw);
            owned->run();
            owned.reset();  // what the work holds is released before it counts as ended
            boost::lock_guard<boost::mutex> lock(r.mutex);
            entry->done = true;
            r.changed.notify_all();
        });
    } catch (...) {
        r.workers.erase(entry);
        lock.unlock();
        delete raw;
        throw;
    }
}

std::size_t worker_registry::count() {
    registry& r = the_registry();
    boost::lock_guard<boost::mutex> lock(r.mutex);
    std::size_t running = 0;
    for (const worker& w : r.workers)
        if (!w.done) ++running;
    return running;
}

void worker_registry::request_stop() {
    the_registry().shutting_down = true;
    wake_signal::raise();
}

bool worker_registry::wait_until_ended(boost::chrono::steady_clock::time_point deadline) {
    registry& r = the_registry();
    boost::unique_lock<boost::mutex> lock(r.mutex);
    while (r.busy())
        if (r.changed.wait_until(lock, deadline) == boost::cv_status::timeout && r.busy())
            return false;
    // Every worker has been joined: the reaper ends as well. The browser's thread only waits
    // for a thread that has nothing left to do.
    r.reaper_ends = true;
    r.changed.notify_all();
    boost::thread reaper = std::move(r.reaper);
    lock.unlock();
    if (reaper.joinable() && !reaper.try_join_until(deadline)) {
        reaper.detach();
        return false;
    }
    lock.lock();
    // A worker launched meanwhile started a reaper of its own.
    return !r.busy() && !r.reaper.joinable();
}

bool worker_registry::shut_down(boost::chrono::milliseconds limit) {
    const boost::chrono::steady_clock::time_point deadline =
        boost::chrono::steady_clock::now() + limit;
    request_stop();
    return wait_until_ended(deadline);
}

void worker_registry::start_up() {
    the_registry().shutting_down = false;
}

bool worker_registry::shutting_down() {
    return the_registry().shutting_down;
}

}  // namespace audio
}  // namespace tirov
