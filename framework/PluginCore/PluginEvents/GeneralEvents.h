#pragma once

#include <cstdint>

#include "PluginCore/PluginEvent.h"

namespace PF {

// The window got a drawing context or a native window other than the one it had. The window
// stores the new position, size and clip before sending, so no resized or clip-changed event
// follows for the same change.
class ChangedEvent : public PluginEvent {};

// The window moved or changed its size; receivers ask the window for the new geometry.
class ResizedEvent : public PluginEvent {};

// An edge of the window's clip rectangle changed (sent after the resized event when both apply).
class ClipChangedEvent : public PluginEvent {};

// A timer scheduled through the window fired. The window's own timers all send 0 and null.
class TimerEvent : public PluginEvent {
public:
    TimerEvent(int32_t id, void* data) : timerId(id), timerData(data) {}

    const int32_t timerId;
    void* const timerData;
};

}  // namespace PF
