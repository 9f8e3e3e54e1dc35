#pragma once

#include <cstdint>

#include "PluginCore/PluginEventSource.h"
#include "PluginCore/Rect.h"

namespace PF {

// The plug-in's area in the page, as the browser gives it: a source of the window events
// (attached, detached, resized, drawing, mouse, keys, timers) for the plug-in core and the
// plug-in class. The platform layer supplies the concrete window; the instance object owns it.
//
// Threads: InvalidateWindow from any thread; everything else on the browser's main thread.
class PluginWindow : public PluginEventSource {
public:
    ~PluginWindow() override {}

    // Asks the browser to repaint the whole area; off the main thread only queues the request.
    virtual void InvalidateWindow() const = 0;
    // The area in the browser's window coordinates, and its size.
    virtual Rect getWindowPosition() const = 0;
    virtual uint32_t getWindowWidth() const = 0;
    virtual uint32_t getWindowHeight() const = 0;
    // The visible part of the area, as the browser last reported it.
    virtual Rect getWindowClipping() const = 0;
    // Repaints every `seconds` until StopAutoInvalidate; starting again replaces the interval.
    virtual void StartAutoInvalidate(double seconds) = 0;
    virtual void StopAutoInvalidate() = 0;
};

}  // namespace PF
