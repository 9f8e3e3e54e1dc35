#pragma once

#include <cstdint>

#include "PluginCore/PluginEvent.h"

namespace PF {

// The pointer at (x, y) in the plug-in's coordinates, with the modifier keys held. Never sent as
// itself.
class MouseEvent : public PluginEvent {
public:
    // Bits of `state`. The Command key is not reported.
    enum ModifierState : uint32_t {
        ModifierState_Shift = 1,
        ModifierState_Control = 2,
        ModifierState_Option = 4,
    };

    MouseEvent(int32_t px, int32_t py, uint32_t modifierState)
        : x(px), y(py), state(modifierState) {}

    const int32_t x;
    const int32_t y;
    const uint32_t state;
};

// A button pressed or released. Never sent as itself.
class MouseButtonEvent : public MouseEvent {
public:
    enum Button : int32_t {
        Button_Left = 0,
        Button_Middle = 1,
        Button_Right = 2,
    };

    MouseButtonEvent(int32_t px, int32_t py, uint32_t modifierState, Button which)
        : MouseEvent(px, py, modifierState), button(which) {}

    const Button button;
};

// A press (any click count but 2).
class MouseDownEvent : public MouseButtonEvent {
public:
    using MouseButtonEvent::MouseButtonEvent;
};

// A press with click count 2.
class MouseDoubleClickEvent : public MouseButtonEvent {
public:
    using MouseButtonEvent::MouseButtonEvent;
};

class MouseUpEvent : public MouseButtonEvent {
public:
    using MouseButtonEvent::MouseButtonEvent;
};

// The pointer moved (or was dragged, with state 0).
class MouseMoveEvent : public MouseEvent {
public:
    using MouseEvent::MouseEvent;
};

// The pointer entered the plug-in (state 0).
class MouseEnteredEvent : public MouseMoveEvent {
public:
    using MouseMoveEvent::MouseMoveEvent;
};

// The pointer left the plug-in (state 0).
class MouseExitedEvent : public MouseMoveEvent {
public:
    using MouseMoveEvent::MouseMoveEvent;
};

// A scroll by the native horizontal and vertical amounts, unchanged.
class MouseScrollEvent : public MouseEvent {
public:
    MouseScrollEvent(int32_t px, int32_t py, uint32_t modifierState, double dx, double dy)
        : MouseEvent(px, py, modifierState), deltaX(dx), deltaY(dy) {}

    const double deltaX;
    const double deltaY;
};

}  // namespace PF
