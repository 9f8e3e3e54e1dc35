/*
 * Runs the module's timers as main loop sources, kept in a map by id. A source's tick goes to
 * fire, which enters the instance, calls the module's function and answers whether the source is
 * to tick again. Erasing a map entry destroys its source, and that is how unschedule and
 * remove_instance stop a timer.
 */
#include "host/plugin_timers.h"

#include "host/browser.h"
#include "host/instance_call.h"
#include "host/pointer_text.h"

namespace tirov_host {

uint32_t plugin_timers::schedule(NPP npp, uint32_t interval_ms, bool repeat,
                                 timer_function function) {
    const uint32_t id = m_next_id++;
    m_timers[id] = timer{npp, std::make_unique<timeout_source>(
                                  interval_ms, [this, id, npp, repeat, function] {
                                      return fire(id, npp, repeat, function);
                                  })};
    return id;
}

bool plugin_timers::unschedule(NPP npp, uint32_t id) {
    const auto found = m_timers.find(id);
    if (found == m_timers.end() || found->second.npp != npp) return false;
    m_timers.erase(found);
    return true;
}

void plugin_timers::remove_instance(NPP npp) {
    for (auto i = m_timers.begin(); i != m_timers.end();)
        i = i->second.npp == npp ? m_timers.erase(i) : std::next(i);
}

bool plugin_timers::fire(uint32_t id, NPP npp, bool repeat, timer_function function) {
    // A one-shot is off the map before the module runs, so unschedule on its own id from the
    // callback answers false.
    if (!repeat) m_timers.erase(id);  // the source may go from inside its own tick
    try {
        if (m_browser.trace().enabled())
            m_browser.trace().print("timer callback(npp=" + pointer_text(npp) + ", " +
                                    std::to_string(id) + ")");
        const instance_call call(m_browser, npp);
        function(npp, id);
    } catch (const std::exception& e) {
        m_browser.breaches().report("timer callback",
                                    std::string("an exception crossed the interface: ") + e.what());
    } catch (...) {
        m_browser.breaches().report("timer callback", "an exception crossed the interface");
    }
    // The callback may have unscheduled this timer; one it scheduled meanwhile has another id, so
    // a missing id ends the ticking.
    return repeat && m_timers.count(id) != 0;
}

}  // namespace tirov_host
