/*
 * Lets a test wait on the main thread while the GLib loop keeps serving calls from its worker
 * threads.
 */
#include "support/main_loop.h"

#include <utility>

#include "runloop/run_loop.h"
#include "runloop/run_loop_timer.h"

namespace tirov_test {

bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // The empty timer wakes an idle loop, so that `done` is asked again without other events.
    const tirov::platform::run_loop_timer poll(std::chrono::milliseconds(1), true, [] {});
    return tirov::platform::run_loop::run_until(done, limit);
}

loop_worker::loop_worker(std::function<void()> work)
    : m_thread([this, work = std::move(work)] {
          work();
          m_ended = true;
      }) {}

loop_worker::~loop_worker() {
    finish();
}

bool loop_worker::finish(std::chrono::milliseconds limit) {
    const bool ended = run_loop_until([this] { return m_ended.load(); }, limit);
    // Joins even after the limit has passed, so work that never ends blocks here.
    if (m_thread.joinable()) m_thread.join();
    return ended;
}

}  // namespace tirov_test
