#include "runloop/run_loop.h"

#include <glib.h>

#include <utility>

#include "runloop/glib_source.h"

namespace tirov {
namespace platform {

void run_loop::post(task t) {
    glib_source::attach_once(glib_source::new_idle(), std::move(t));
}

bool run_loop::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    bool timed_out = false;
    const glib_source deadline(glib_source::new_timeout(limit), [&timed_out]() {
        timed_out = true;
        return false;
    });
    bool finished = done();
    while (!finished && !timed_out) {
        g_main_context_iteration(nullptr, TRUE);
        finished = done();
    }
    return finished;
}

}  // namespace platform
}  // namespace tirov
