#pragma once

#include <atomic>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <functional>

namespace tirov_test {

// Runs the GLib main loop on this thread (the browser's main thread of the tests) until `done`
// holds or `limit` has passed; `done` is asked after each event and at least every millisecond,
// so it may read what other threads change. Whether it held.
bool run_loop_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));

// A thread of a test that calls into the main thread. The main thread meets it only by running
// the loop: finish() runs it until the work has ended, then joins.
class loop_worker {
public:
    explicit loop_worker(std::function<void()> work);
    ~loop_worker();  // finish()
    loop_worker(const loop_worker&) = delete;
    loop_worker& operator=(const loop_worker&) = delete;

    // Whether the work ended within `limit` of running the loop.
    bool finish(std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool ended() const { return m_ended; }

private:
    std::atomic<bool> m_ended{false};
    boost::thread m_thread;
};

}  // namespace tirov_test
