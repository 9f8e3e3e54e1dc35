#pragma once

#include <cstdint>

#include "PluginCore/Mac/PluginEventMac.h"

namespace PF {

// The translator of the Cocoa event model. Each NPCocoaEvent goes to the window's observers
// first as it came (MacEventCocoa); when none handles it, it is translated into the plug-in's
// mouse, key, focus, scroll, text or drawing event and sent. Cocoa reports the modifier keys
// only as changed flags: each change becomes a key event of its own. Main thread only.
class PluginEventMacCocoa : public PluginEventMac {
public:
    PluginEventMacCocoa();
    ~PluginEventMacCocoa() override;

    // NPEventModelCocoa.
    int32_t getEventModel() const override;
    // `event` is an NPCocoaEvent. 1 when an observer handled it (or, for a change of modifier
    // keys, one of its key events); 0 when the window has gone, for a record it does not
    // translate (WindowFocusChanged, an unknown type, a mouse button above 2) and when no
    // observer handled it.
    int16_t HandleEvent(void* event) override;

    // The modifier flags of a FlagsChanged record: every modifier whose flag changed since the
    // last record, in the order Shift, Control, Option, Command, is logged at info level
    // ("Shift pressed!", "Option depressed!") and sent as a key-down or key-up event of its own.
    // True when an observer handled any of them. With the window gone: false, flags kept.
    bool ProcessModifiers(uint32_t modifierFlags);

private:
    uint32_t m_lastModifierFlags = 0;
};

}  // namespace PF
