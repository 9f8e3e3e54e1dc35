#include "core/studio/audio_start.h"

#include <atomic>
#include <utility>

#include "core/studio/wake_signal.h"
#include "core/studio/worker_registry.h"
#include "core/util/log.h"
#include "loader/module_static.h"

namespace tirov {
namespace audio {

namespace {

// Whether a start is under way. A start the shut-down gave up on still uses it when it ends, to
// the end of the process (module_static).
std::atomic<bool>& under_way() {
    static platform::module_static<std::atomic<bool>> instance(new std::atomic<bool>(false));
    return *instance;
}

void end_start() {
    under_way() = false;
    wake_signal::raise();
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
    if (under_way().exchange(true)) {
        TIROV_LOG_WARN("the audio system's earlier start is still under way; it serves this one");
        return;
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

bool audio_start::wait(time_point deadline, const std::function<bool()>& give_up) {
    wake_signal::wait_until(deadline,
                            [&give_up] { return !under_way() || (give_up && give_up()); });
    return !under_way();
}

}  // namespace audio
}  // namespace tirov
