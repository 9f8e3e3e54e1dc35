#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tirov_demo {

// The demo's main thread run loop, in the place of the browser's: the studio's callbacks
// queue their work here from worker and audio threads (post never waits for the main thread),
// and the main thread runs it, in order, while it waits for an operation to end.
class main_loop {
public:
    typedef std::shared_ptr<main_loop> ptr;
    typedef std::function<void()> task;

    static ptr make() { return ptr(new main_loop); }

    // Any thread.
    void post(task work);
    // Main thread: runs the posted tasks until `done` returns true (checked after each task,
    // and before the first). False when `limit` passes first.
    bool run_until(const std::function<bool()>& done, std::chrono::steady_clock::duration limit);

private:
    main_loop() = default;

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<task> m_tasks;
};

}  // namespace tirov_demo
