/*
 * Wraps the tick in a glib_source callback whose answer, `repeats`, keeps the timeout attached or
 * detaches it after one tick.
 */
#include "runloop/run_loop_timer.h"

#include <utility>

namespace tirov {
namespace platform {

run_loop_timer::run_loop_timer(std::chrono::milliseconds interval, bool repeats,
                               std::function<void()> tick)
    : m_source(glib_source::new_timeout(interval), [repeats, tick = std::move(tick)]() {
          tick();
          return repeats;
      }) {}

}  // namespace platform
}  // namespace tirov
