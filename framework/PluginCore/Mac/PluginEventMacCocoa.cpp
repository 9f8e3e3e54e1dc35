/*
 * Turns a Cocoa event record into plug-in events and sends them through the window. HandleEvent
 * offers the raw record first; if that is not handled, one switch gathers position, state and
 * button for mouse records and a second builds the event and sends it. FlagsChanged goes to
 * ProcessModifiers, which compares the flags with those of its previous call, the state kept
 * between records. The events are built on the stack, so an observer must not keep a pointer to
 * one after SendEvent returns.
 */
#include "PluginCore/Mac/PluginEventMacCocoa.h"

#include <cmath>
#include <limits>
#include <string>

#include "Foundation/NSString.h"
#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/Mac/CocoaKeyCodes.h"
#include "PluginCore/Mac/PluginWindowMac.h"
#include "PluginCore/PluginEvents/DrawingEvents.h"
#include "PluginCore/PluginEvents/KeyboardEvents.h"
#include "PluginCore/PluginEvents/MacEventCocoa.h"
#include "PluginCore/PluginEvents/MouseEvents.h"
#include "npapi/npapi_mac.h"

namespace PF {

namespace {

// A coordinate of the browser truncated toward zero; values beyond 32 bits stop at its limits
// and NaN is 0, never undefined behaviour.
int32_t truncated(double value) {
    if (std::isnan(value)) return 0;
    if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    // Only values an int32_t can hold reach this cast: 12.9 gives 12 and -12.9 gives -12.
    return static_cast<int32_t>(value);
}

// Shift, Control and Option of the native flags (bits 17 to 19) as the mouse event's state.
uint32_t mouse_state(uint32_t modifierFlags) {
    // Shift becomes 1, Control 2 and Option 4: Shift with Option is 0xA0000, which gives 5. The
    // mask drops Command, which would otherwise arrive as 8.
    return (modifierFlags >> 17) & 0x7;
}

// Ties a bit of the native flags to the key code reported for it and the name written to the log.
struct modifier_key {
    uint32_t mask;
    int32_t keyCode;
    const char* name;
};

// In the order their changes are reported.
const modifier_key modifier_keys[] = {
    {0x20000, 56, "Shift"},
    {0x40000, 5, "Control"},
    {0x80000, 74, "Option"},
    {0x100000, 73, "Command"},
};

// The first UTF-16 unit of the characters, or 0 when there is none.
uint32_t first_unit(const NSString* characters) {
    return NSStringLength(characters) > 0 ? NSStringCharacterAtIndex(characters, 0) : 0;
}

}  // namespace

PluginEventMacCocoa::PluginEventMacCocoa() {}

PluginEventMacCocoa::~PluginEventMacCocoa() {}

int32_t PluginEventMacCocoa::getEventModel() const {
    return NPEventModelCocoa;
}

int16_t PluginEventMacCocoa::HandleEvent(void* event) {
    // The strong reference keeps the window alive through the whole call, even if an observer lets
    // go of it while handling an event.
    const boost::shared_ptr<PluginWindowMac> window = lockWindow();
    if (!window || !event) return 0;
    const NPCocoaEvent& cocoa = *static_cast<const NPCocoaEvent*>(event);

    MacEventCocoa raw(cocoa);
    // An observer that handles the raw record ends the work here: no translated event is made, and
    // for FlagsChanged the remembered modifier flags stay as they were.
    if (window->SendEvent(&raw)) return 1;

    // Position, modifier state and button of the mouse records.
    const auto& mouse = cocoa.data.mouse;
    // These defaults stand for records that are not mouse records. The mouse data shares a union
    // with the other kinds, so it is read only in the mouse cases.
    int32_t x = 0;
    int32_t y = 0;
    uint32_t state = 0;
    MouseButtonEvent::Button button = MouseButtonEvent::Button_Left;
    const int32_t type = MacEventCocoa::typeOf(cocoa);
    switch (type) {
        case NPCocoaEventMouseDown:
        case NPCocoaEventMouseUp:
        case NPCocoaEventMouseMoved:
        case NPCocoaEventScrollWheel:
            state = mouse_state(mouse.modifierFlags);
            switch (mouse.buttonNumber) {
                case 0:
                    button = MouseButtonEvent::Button_Left;
                    break;
                case 1:
                    button = MouseButtonEvent::Button_Right;
                    break;
                case 2:
                    button = MouseButtonEvent::Button_Middle;
                    break;
                default:
                    // Another button ends the call before any translated event; only the raw
                    // record has been offered by then.
                    return 0;
            }
            x = truncated(mouse.pluginX);
            y = truncated(mouse.pluginY);
            break;
        // Entering, leaving and dragging take the position only, so their events carry state 0
        // whatever modifiers are held.
        case NPCocoaEventMouseEntered:
        case NPCocoaEventMouseExited:
        case NPCocoaEventMouseDragged:
            x = truncated(mouse.pluginX);
            y = truncated(mouse.pluginY);
            break;
        default:
            break;
    }

    bool handled = false;
    switch (type) {
        case NPCocoaEventDrawRect: {
            const auto& draw = cocoa.data.draw;
            // The order is top, left, bottom, right. The far edges are truncated after the sum,
            // not before: y 10.6 with height 5.6 gives bottom 16, where adding truncated parts
            // would give 15.
            const Rect clip = {truncated(draw.y), truncated(draw.x),
                               truncated(draw.y + draw.height), truncated(draw.x + draw.width)};
            if (window->getDrawingModel() == NPDrawingModelCoreGraphics) {
                CoreGraphicsDraw ev(window->getWindowPosition(), draw.context, clip);
                handled = window->SendEvent(&ev);
            } else {
                // Without the CoreGraphics model there is no drawing context to hand on, so the
                // event tells only the window's position.
                RefreshEvent ev(window->getWindowPosition());
                handled = window->SendEvent(&ev);
            }
            break;
        }
        case NPCocoaEventMouseDown:
            // A single press carries the modifiers held, as every other button event does.
            if (mouse.clickCount == 2) {
                // Only a click count of exactly 2 is a double click; a third press in a row, with
                // count 3, is sent as an ordinary press.
                MouseDoubleClickEvent ev(x, y, state, button);
                handled = window->SendEvent(&ev);
            } else {
                MouseDownEvent ev(x, y, state, button);
                handled = window->SendEvent(&ev);
            }
            break;
        case NPCocoaEventMouseUp: {
            MouseUpEvent ev(x, y, state, button);
            handled = window->SendEvent(&ev);
            break;
        }
        case NPCocoaEventMouseMoved: {
            MouseMoveEvent ev(x, y, state);
            handled = window->SendEvent(&ev);
            break;
        }
        case NPCocoaEventMouseEntered: {
            MouseEnteredEvent ev(x, y, 0);
            handled = window->SendEvent(&ev);
            break;
        }
        case NPCocoaEventMouseExited: {
            MouseExitedEvent ev(x, y, 0);
            handled = window->SendEvent(&ev);
            break;
        }
        case NPCocoaEventMouseDragged: {
            // A drag is reported as a plain move, so an observer that needs to know of the held
            // button must remember the press itself.
            MouseMoveEvent ev(x, y, 0);
            handled = window->SendEvent(&ev);
            break;
        }
        case NPCocoaEventKeyDown:
        case NPCocoaEventKeyUp: {
            const auto& key = cocoa.data.key;
            // Two codes are passed on: the plug-in's own code mapped from the hardware key, and
            // the first character as typed without modifiers. The native flags go along whole, not
            // reduced to three bits as for the mouse.
            const int32_t keyCode = CocoaKeyCodeToPFKeyCode(key.keyCode);
            const uint32_t osKeyCode = first_unit(key.charactersIgnoringModifiers);
            if (type == NPCocoaEventKeyDown) {
                KeyDownEvent ev(keyCode, osKeyCode, key.modifierFlags);
                handled = window->SendEvent(&ev);
            } else {
                KeyUpEvent ev(keyCode, osKeyCode, key.modifierFlags);
                handled = window->SendEvent(&ev);
            }
            break;
        }
        case NPCocoaEventFlagsChanged:
            handled = ProcessModifiers(cocoa.data.key.modifierFlags);
            break;
        case NPCocoaEventFocusChanged: {
            FocusChangedEvent ev(cocoa.data.focus.hasFocus != 0);
            handled = window->SendEvent(&ev);
            break;
        }
        case NPCocoaEventScrollWheel: {
            MouseScrollEvent ev(x, y, state, mouse.deltaX, mouse.deltaY);
            handled = window->SendEvent(&ev);
            break;
        }
        case NPCocoaEventTextInput: {
            // Text the C-string encoding cannot hold arrives as an empty text, not as a failure.
            const std::optional<std::string> text = NSStringCStringUsingEncoding(
                cocoa.data.text.text, NSStringDefaultCStringEncoding());
            TextEvent ev(text ? *text : std::string());
            handled = window->SendEvent(&ev);
            break;
        }
        case NPCocoaEventWindowFocusChanged:
        default:
            // Answers 0 without sending a translated event, which the browser cannot tell from an
            // event nobody handled.
            return 0;
    }
    return handled ? 1 : 0;
}

bool PluginEventMacCocoa::ProcessModifiers(uint32_t modifierFlags) {
    const boost::shared_ptr<PluginWindowMac> window = lockWindow();
    if (!window) return false;
    const uint32_t previous = m_lastModifierFlags;
    // Stored before any event goes out, so a handler that leads back here compares with the new
    // flags and does not report the same change twice.
    m_lastModifierFlags = modifierFlags;

    // Several modifiers may change in one record: each is reported, none is lost.
    bool handled = false;
    for (const modifier_key& modifier : modifier_keys) {
        // From 0x20000 to 0x100000, Shift is reported as released and then Command as pressed. The
        // remembered flags start at 0, so the first record reports each of these keys that is
        // already held as pressed.
        const bool was = (previous & modifier.mask) != 0;
        const bool is = (modifierFlags & modifier.mask) != 0;
        if (was == is) continue;
        Log::info("Cocoa", std::string(modifier.name) + (is ? " pressed!" : " depressed!"),
                  __FILE__, __LINE__, __func__);
        if (is) {
            // The flag's mask stands in for the character, since a modifier key types none, and
            // the event's own modifier flags are 0.
            KeyDownEvent ev(modifier.keyCode, modifier.mask, 0);
            // SendEvent stands before the "or" so that it runs even when an earlier change was
            // already handled; the other way round, later changes would be skipped.
            handled = window->SendEvent(&ev) || handled;
        } else {
            KeyUpEvent ev(modifier.keyCode, modifier.mask, 0);
            handled = window->SendEvent(&ev) || handled;
        }
    }
    return handled;
}

}  // namespace PF
