#pragma once

#include <cstdint>
#include <deque>

#include "PluginCore/Mac/PluginWindowMac.h"

namespace PF {

// The window of the CoreGraphics drawing model: keeps the drawing context and native window of
// the browser's NP_CGContext, and can draw a frame-rate label ("CoreGraphics 25.0 fps #12")
// over the plug-in's drawing. Main thread only, as its base says.
class PluginWindowMacCG : public PluginWindowMac {
public:
    PluginWindowMacCG();
    ~PluginWindowMacCG() override;

    // A new context or native window in the record that window->window points at is stored
    // with the geometry and sent as a ChangedEvent alone; then the base's changes are sent.
    NPError SetWindow(NPWindow* window) override;
    // NPDrawingModelCoreGraphics.
    int32_t getDrawingModel() const override;
    // The drawing context (CGContextRef) and the native window, as the browser last gave them.
    void* getDrawingPrimitive() const override;
    void* getWindowRef() const override;

    // Sends to the observers; with the label on, then draws it over what they drew: for every
    // CoreGraphicsDraw, and for a raw Cocoa draw event that an observer handled.
    bool SendEvent(PluginEvent* event) override;

    // The label into `context`: a black 400 x 24 band at the top left with the average rate of
    // the last 100 labels and the number of labels drawn before, in green. Nothing for a null
    // context. `bounds` is not used.
    void DrawLabel(CGContextRef context, const Rect& bounds);

private:
    CGContextRef m_cgContext = nullptr;
    void* m_nsWindow = nullptr;
    int64_t m_labelCount = 0;
    std::deque<uint64_t> m_frameStamps;  // microseconds, newest first, at most 100
};

}  // namespace PF
