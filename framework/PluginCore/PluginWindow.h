#pragma once

#include <cstdint>

#include "PluginCore/PluginEventSource.h"
#include "PluginCore/Rect.h"

namespace PF {

// The plug-in's area in the browser's window, as an event source: its observers (the plug-in
// core, the plug-in) hear of size, clip and drawing changes, input and timers. The platform's
// window implements it.
class PluginWindow : public PluginEventSource {
public:
    // Asks the browser to repaint the whole area. Any thread.
    virtual void InvalidateWindow() const = 0;
    // The area in the browser's window coordinates.
    virtual Rect getWindowPosition() const = 0;
    virtual uint32_t getWindowWidth() const = 0;
    virtual uint32_t getWindowHeight() const = 0;
    // The visible part of the area, as the browser last clipped it.
    virtual Rect getWindowClipping() const = 0;
    // Repaints every `interval` seconds until stopped (main thread).
    virtual void StartAutoInvalidate(double interval) = 0;
    virtual void StopAutoInvalidate() = 0;
};

}  // namespace PF
