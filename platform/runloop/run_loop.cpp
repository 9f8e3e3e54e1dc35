#include "runloop/run_loop.h"

#include <glib.h>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "loader/module_static.h"
#include "report/report_sink.h"
#include "runloop/glib_source.h"

namespace tirov {
namespace platform {

namespace {

struct posted_task {
    run_loop::task work;
    std::unique_ptr<glib_source> source;
};

// The tasks posted and not run yet, in the order posted, each with the idle source that runs
// it from the main loop.
struct posted_list {
    std::mutex mutex;  // guards everything below
    std::map<uint64_t, posted_task> tasks;
    uint64_t next = 0;
};

posted_list& posted() {
    static module_static<posted_list> list(new posted_list);
    return *list;
}

// Takes task `id` out of the list, or the first one for `first`; false when there is none.
bool take(bool first, uint64_t id, posted_task& out) {
    posted_list& list = posted();
    std::lock_guard<std::mutex> lock(list.mutex);
    const auto found = first ? list.tasks.begin() : list.tasks.find(id);
    if (found == list.tasks.end()) return false;
    out = std::move(found->second);
    list.tasks.erase(found);
    return true;
}

void run(posted_task& t) {
    try {
        t.work();
    } catch (const std::exception& e) {
        report_sink::report(report_sink::error, "run loop task failed", e.what(), __FILE__,
                            __LINE__, __func__);
    } catch (...) {
        report_sink::report(report_sink::error, "run loop task failed", "unknown exception",
                            __FILE__, __LINE__, __func__);
    }
}

}  // namespace

void run_loop::post(task t) {
    posted_list& list = posted();
    std::lock_guard<std::mutex> lock(list.mutex);
    const uint64_t id = list.next++;
    posted_task& entry = list.tasks[id];
    entry.work = std::move(t);
    try {
        // Attached under the lock: its dispatch finds it listed. The source goes with the task,
        // from inside its own dispatch, which GLib allows.
        entry.source.reset(new glib_source(glib_source::new_idle(), [id] {
            posted_task mine;
            if (take(false, id, mine)) run(mine);
            return false;
        }));
    } catch (...) {
        list.tasks.erase(id);
        throw;
    }
}

void run_loop::run_posted() {
    posted_task next;
    while (take(true, 0, next)) {
        next.source.reset();  // the main loop never dispatches it now
        run(next);
        next = posted_task();
    }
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
