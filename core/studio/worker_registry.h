#pragma once

#include <boost/chrono/duration.hpp>
#include <boost/chrono/system_clocks.hpp>
#include <cstddef>
#include <memory>
#include <utility>

namespace tirov {
namespace audio {

// The threads of the studio's workers in the whole module. Launching starts a thread and returns:
// it never waits for another worker, so the browser's thread may launch. A reaper thread of the
// registry joins the workers that have ended. Only module shut-down waits: for a bounded time,
// until every worker thread has ended completely (its thread-local clean-up included, which
// libraries such as OpenSSL do at thread exit), before it stops what the workers use; the
// reaper then ends as well, so that no thread of the module is left when the browser unloads it.
// A worker that does not end in time (one stuck inside the audio library) cannot be stopped: the
// registry says so, and the module's shut-down decides what becomes of the module (it stays
// loaded, with the registry, for the rest of the process).
class worker_registry {
public:
    // One worker's work. It must not throw: it reports its own outcome. It is destroyed on the
    // worker's thread once it has run, before the worker counts as ended.
    class job {
    public:
        virtual ~job() {}
        virtual void run() = 0;
    };

    // Runs `work` on a thread of its own, SIGXFSZ blocked (util::block_file_size_signal);
    // throws boost::thread_resource_error when no thread can be started (`work` is then
    // destroyed unrun). Any thread may launch.
    static void launch(std::unique_ptr<job> work);
    // The same for a callable, which may be move-only (it may own what it hands on).
    template <class Work>
    static void launch(Work work) {
        launch(std::unique_ptr<job>(new job_of<Work>(std::move(work))));
    }
    // Workers whose work has not returned yet.
    static std::size_t count();
    // Module shut-down, first step: running actions, encodings, file writes and loads are asked
    // to end at their next block, and new ones not to start. Returns at once. Any thread.
    static void request_stop();
    // Module shut-down, second step: waits until every worker thread and the reaper have ended,
    // or `deadline` has passed. True when nothing of the registry runs any more; false when a
    // worker still runs (it goes on, and its thread is joined once it ends). Only reports: what
    // becomes of the module is its shut-down's decision. The browser's thread.
    static bool wait_until_ended(boost::chrono::steady_clock::time_point deadline);
    // Both steps, waiting for `limit` at most.
    static bool shut_down(boost::chrono::milliseconds limit);
    // Module start-up: actions may run again.
    static void start_up();
    static bool shutting_down();

private:
    template <class Work>
    class job_of : public job {
    public:
        explicit job_of(Work work) : m_work(std::move(work)) {}
        void run() override { m_work(); }

    private:
        Work m_work;
    };
};

}  // namespace audio
}  // namespace tirov
