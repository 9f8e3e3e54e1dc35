#pragma once

#include <cstdint>
#include <string>

#include "PluginCore/PluginEvent.h"

namespace PF {

// A key went down or up. Never sent as itself: see KeyDownEvent and KeyUpEvent.
class KeyEvent : public PluginEvent {
public:
    KeyEvent(int32_t key, uint32_t osKey, uint32_t mods)
        : keyCode(key), osKeyCode(osKey), modifiers(mods) {}

    // The framework's key code of the key (84 for a key without a code of its own).
    const int32_t keyCode;
    // The first UTF-16 unit of the key's characters without modifiers; for a modifier key, its
    // native flag bit.
    const uint32_t osKeyCode;
    // The native modifier flags of the event, whole (0 for a modifier key's own event).
    const uint32_t modifiers;
};

class KeyDownEvent : public KeyEvent {
public:
    using KeyEvent::KeyEvent;
};

class KeyUpEvent : public KeyEvent {
public:
    using KeyEvent::KeyEvent;
};

// Text the user entered, in the system's default C-string encoding.
class TextEvent : public PluginEvent {
public:
    explicit TextEvent(const std::string& entered) : text(entered) {}

    const std::string text;
};

// The plug-in gained (true) or lost (false) the keyboard focus.
class FocusChangedEvent : public PluginEvent {
public:
    explicit FocusChangedEvent(bool focus) : hasFocus(focus) {}

    const bool hasFocus;
};

}  // namespace PF
