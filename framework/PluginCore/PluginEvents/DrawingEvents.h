#pragma once

#include "PluginCore/PluginEvent.h"
#include "PluginCore/Rect.h"

// The CoreGraphics drawing context; only its address travels in events.
struct CGContext;

namespace PF {

// The plug-in should draw. `bounds` is the plug-in's rectangle as the browser last placed it.
class RefreshEvent : public PluginEvent {
public:
    explicit RefreshEvent(const Rect& placed) : bounds(placed) {}

    const Rect bounds;
};

// A draw request of the CoreGraphics drawing model: draw the `clip` area into `context`, which is
// valid only during the call.
class CoreGraphicsDraw : public RefreshEvent {
public:
    CoreGraphicsDraw(const Rect& placed, CGContext* drawingContext, const Rect& area)
        : RefreshEvent(placed), context(drawingContext), clip(area) {}

    CGContext* const context;
    const Rect clip;
};

}  // namespace PF
