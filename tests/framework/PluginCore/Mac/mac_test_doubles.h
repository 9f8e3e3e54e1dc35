#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PluginCore/Mac/MacPluginHost.h"
#include "PluginCore/PluginEventSink.h"
#include "support/fake_host.h"

namespace PF {
class PluginEvent;
}

namespace tirov_test {

// One line per event: "MouseDownEvent 3,-2 state=5 button=0", "KeyUpEvent key=80 os=0xf702
// mods=0x0", "CoreGraphicsDraw bounds=10,20,70,420 clip=5,10,55,110", "MacEventCocoa type=2"...
std::string describe(const PF::PluginEvent& event);

// A window observer that writes down every event but the attach and detach notices, and answers
// as `answer` says (not handled by default).
class event_log_sink : public PF::PluginEventSink {
public:
    bool HandleEvent(PF::PluginEvent* event, PF::PluginEventSource* source) override;

    std::vector<std::string> events;
    std::vector<const void*> draw_contexts;  // the context of each CoreGraphicsDraw
    std::function<bool(const PF::PluginEvent&)> answer;
};

// The browser of the Mac window tests: the scripting tests' host (calls for the main thread wait
// until the test runs them) with the NPAPI calls of MacPluginHost written down.
class mac_host : public fake_host, public PF::MacPluginHost {
public:
    static boost::shared_ptr<mac_host> make();
    // Calls for the main thread are held until the test runs them.
    mac_host() : fake_host(held) {}

    struct invalidation {
        int form;  // 1: InvalidateRect, 2: InvalidateRect2
        NPRect rect;
        std::thread::id thread;
    };
    struct timer {
        uint32_t interval;
        bool repeat;
        TimerFunc func;
    };

    NPError GetValue(NPNVariable variable, void* value) const override;
    NPError SetValue(NPPVariable variable, void* value) const override;
    void InvalidateRect(NPRect* invalidRect) const override;
    void InvalidateRect2(const NPRect& invalidRect) const override;
    uint32_t ScheduleTimer(uint32_t interval, NPBool repeat, TimerFunc timerFunc) const override;
    void UnscheduleTimer(uint32_t timerId) const override;

    std::vector<invalidation> invalidations() const;

    // What the browser answers: support of the CoreGraphics and Cocoa models, whether its
    // NPN_GetValue and NPN_SetValue succeed.
    bool coregraphics = true;
    bool cocoa = true;
    bool get_value_works = true;
    bool set_value_works = true;
    mutable std::vector<int> asked;                     // NPN_GetValue variables, in order
    mutable std::vector<std::pair<int, intptr_t>> set;  // NPN_SetValue variables and values
    mutable std::vector<timer> timers;
    mutable std::vector<uint32_t> unscheduled;

private:
    mutable boost::mutex m_mutex;  // guards m_invalidations
    mutable std::vector<invalidation> m_invalidations;
};

typedef boost::shared_ptr<mac_host> mac_host_ptr;

}  // namespace tirov_test
