#include "core/studio/audio_start.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <utility>

#include "core/studio/worker_registry.h"
#include "core/util/log.h"
#include "loader/module_static.h"

namespace tirov {
namespace audio {

namespace {

// Whether a start is under way. A start the shut-down gave up on still uses it when it ends, to
// the end of the process (module_static).
struct start_state {
    boost::mutex mutex;
    boost::condition_variable ended;
    bool under_way = false;
};

start_state& state() {
    static platform::module_static<start_state> instance(new start_state);
    return *instance;
}

void end_start() {
    start_state& s = state();
    boost::lock_guard<boost::mutex> lock(s.mutex);
    s.under_way = false;
    s.ended.notify_all();
}

// Marks the start ended when its work returns, however it returns.
class start_end {
public:
    start_end() = default;
    ~start_end() { end_start(); }
    start_end(const start_end&) = delete;
    start_end& operator=(const start_end&) = delete;
};

}  // namespace

void audio_start::begin(std::function<void()> start) {
    {
        start_state& s = state();
        boost::lock_guard<boost::mutex> lock(s.mutex);
        if (s.under_way) {
            TIROV_LOG_WARN(
                "the audio system's earlier start is still under way; it serves this one");
            return;
        }
        s.under_way = true;
    }
    try {
        worker_registry::launch([start = std::move(start)] {
            const start_end ended;
            start();
        });
    } catch (...) {
        end_start();
        throw;
    }
}

bool audio_start::wait(time_point deadline) {
    start_state& s = state();
    boost::unique_lock<boost::mutex> lock(s.mutex);
    while (s.under_way)
        if (s.ended.wait_until(lock, deadline) == boost::cv_status::timeout) return !s.under_way;
    return true;
}

}  // namespace audio
}  // namespace tirov
