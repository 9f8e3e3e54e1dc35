#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "host/glib_loop.h"
#include "npapi/npapi_types.h"

namespace tirov_host {

class browser;

// The module's timers (NPN_ScheduleTimer, NPN_UnscheduleTimer) on the main loop; an instance's
// timers go with NPP_Destroy.
// Main thread only.
class plugin_timers {
public:
    typedef void (*timer_function)(NPP npp, uint32_t timer_id);

    explicit plugin_timers(browser& owner) : m_browser(owner) {}
    plugin_timers(const plugin_timers&) = delete;
    plugin_timers& operator=(const plugin_timers&) = delete;

    uint32_t schedule(NPP npp, uint32_t interval_ms, bool repeat, timer_function function);
    // False when the instance has no such timer.
    bool unschedule(NPP npp, uint32_t id);
    void remove_instance(NPP npp);

private:
    struct timer {
        NPP npp;
        std::unique_ptr<timeout_source> source;
    };
    bool fire(uint32_t id, NPP npp, bool repeat, timer_function function);

    browser& m_browser;
    std::map<uint32_t, timer> m_timers;
    uint32_t m_next_id = 1;
};

}  // namespace tirov_host
