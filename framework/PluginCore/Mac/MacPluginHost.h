#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>

#include "npapi/npapi_types.h"

namespace PF {

// The browser calls of one plug-in instance that the Mac window and event set-up make beyond
// those of PF::BrowserHost: model negotiation, repainting and browser timers. The instance's
// NPAPI browser host provides them (this layer cannot name it): the names, signatures and
// answers are those of its wrappers, so it implements this interface as it stands.
//
// Threads: every call on the browser's main thread. Other threads queue InvalidateRect2 through
// PF::BrowserHost::ScheduleOnMainThread.
class MacPluginHost {
public:
    typedef void (*TimerFunc)(NPP npp, uint32_t timerID);

    virtual ~MacPluginHost() {}

    // NPN_GetValue and NPN_SetValue for the instance.
    virtual NPError GetValue(NPNVariable variable, void* value) const = 0;
    virtual NPError SetValue(NPPVariable variable, void* value) const = 0;
    // NPN_InvalidateRect for the instance; the second form takes the rectangle by value
    // semantics (it copies it), for calls queued from other threads.
    virtual void InvalidateRect(NPRect* invalidRect) const = 0;
    virtual void InvalidateRect2(const NPRect& invalidRect) const = 0;
    // NPN_ScheduleTimer: `timerFunc` runs after `interval` milliseconds, again and again when
    // `repeat`; the browser's timer id (0: no timer).
    virtual uint32_t ScheduleTimer(uint32_t interval, NPBool repeat, TimerFunc timerFunc) const = 0;
    virtual void UnscheduleTimer(uint32_t timerId) const = 0;
};

typedef boost::shared_ptr<MacPluginHost> MacPluginHostPtr;

}  // namespace PF
