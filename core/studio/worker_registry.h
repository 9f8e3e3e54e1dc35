#pragma once

#include <boost/chrono/duration.hpp>
#include <cstddef>
#include <functional>

namespace tirov {
namespace audio {

// The threads of the studio's workers in the whole module. Launching returns at once and nobody
// waits for a worker, except module shut-down: it waits, for a bounded time, until every worker
// thread has ended completely (its thread-local clean-up included, which libraries such as
// OpenSSL do at thread exit), before it stops what the workers use. Process-wide and never
// destroyed: a worker may still end while the process exits.
class worker_registry {
public:
    // Runs `work` on a thread of its own; throws boost::thread_resource_error when no thread
    // can be started. `work` must not throw: it reports its own outcome.
    static void launch(const std::function<void()>& work);
    // Workers whose work has not returned yet.
    static std::size_t count();
    // Module shut-down: running actions are asked to end and new ones not to start; waits until
    // every worker thread has ended or `limit` has passed. False when some still run.
    static bool shut_down(boost::chrono::milliseconds limit);
    // Module start-up: actions may run again.
    static void start_up();
    static bool shutting_down();
};

}  // namespace audio
}  // namespace tirov
