#include "core/studio/worker_registry.h"

#include <atomic>
#include <boost/chrono/system_clocks.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <list>

namespace tirov {
namespace audio {

namespace {

struct worker {
    boost::thread thread;
    boost::shared_ptr<std::atomic<bool>> done;  // the work has returned
};

struct registry {
    boost::mutex mutex;  // guards workers
    std::list<worker> workers;
    std::atomic<bool> shutting_down{false};
};

registry& the_registry() {
    static registry* const instance = new registry;
    return *instance;
}

// Takes the workers whose work has returned out of the list; the caller joins them, which
// waits only for the end of their threads.
std::list<worker> take_finished(registry& r) {
    std::list<worker> finished;
    boost::lock_guard<boost::mutex> lock(r.mutex);
    for (auto it = r.workers.begin(); it != r.workers.end();) {
        const auto next = std::next(it);
        if (*it->done) finished.splice(finished.end(), r.workers, it);
        it = next;
    }
    return finished;
}

}  // namespace

void worker_registry::launch(const std::function<void()>& work) {
    registry& r = the_registry();
    for (worker& w : take_finished(r)) w.thread.join();
    const boost::shared_ptr<std::atomic<bool>> done = boost::make_shared<std::atomic<bool>>(false);
    const boost::shared_ptr<std::function<void()>> job =
        boost::make_shared<std::function<void()>>(work);
    boost::thread thread([job, done] {
        (*job)();
        *job = nullptr;  // what the work holds is released before it counts as ended
        *done = true;
    });
    boost::lock_guard<boost::mutex> lock(r.mutex);
    r.workers.push_back(worker{std::move(thread), done});
}

std::size_t worker_registry::count() {
    registry& r = the_registry();
    boost::lock_guard<boost::mutex> lock(r.mutex);
    std::size_t running = 0;
    for (const worker& w : r.workers)
        if (!*w.done) ++running;
    return running;
}

bool worker_registry::shut_down(boost::chrono::milliseconds limit) {
    registry& r = the_registry();
    r.shutting_down = true;
    const boost::chrono::steady_clock::time_point deadline =
        boost::chrono::steady_clock::now() + limit;
    std::list<worker> workers;
    {
        boost::lock_guard<boost::mutex> lock(r.mutex);
        workers.swap(r.workers);
    }
    std::list<worker> left;
    for (auto it = workers.begin(); it != workers.end();) {
        const auto next = std::next(it);
        if (!it->thread.try_join_until(deadline)) left.splice(left.end(), workers, it);
        it = next;
    }
    const bool all_ended = left.empty();
    boost::lock_guard<boost::mutex> lock(r.mutex);
    r.workers.splice(r.workers.end(), left);
    return all_ended;
}

void worker_registry::start_up() {
    the_registry().shutting_down = false;
}

bool worker_registry::shutting_down() {
    return the_registry().shutting_down;
}

}  // namespace audio
}  // namespace tirov
