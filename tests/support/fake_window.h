#pragma once

#include <cstdint>

#include "PluginCore/PluginWindow.h"

namespace tirov_test {

// A plug-in window that only sends the events a test gives it: no area, nothing to repaint.
class fake_window : public PF::PluginWindow {
public:
    void InvalidateWindow() const override {}
    PF::Rect getWindowPosition() const override { return PF::Rect{0, 0, 0, 0}; }
    uint32_t getWindowWidth() const override { return 0; }
    uint32_t getWindowHeight() const override { return 0; }
    PF::Rect getWindowClipping() const override { return PF::Rect{0, 0, 0, 0}; }
    void StartAutoInvalidate(double) override {}
    void StopAutoInvalidate() override {}
};

}  // namespace tirov_test
