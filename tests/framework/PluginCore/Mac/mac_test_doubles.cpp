/*
 * Implements the recording doubles behind the Mac window tests. Events sent by a window reach
 * event_log_sink, which stores them as text made by describe, while calls to the browser reach
 * mac_host, which stores their arguments and answers from flags the test can switch. Invalidations
 * may come from different threads, so they are stored and copied under a mutex.
 */
#include "mac_test_doubles.h"

#include <boost/make_shared.hpp>
#include <cstdio>
#include <sstream>

#include "PluginCore/PluginEvents/AttachedEvent.h"
#include "PluginCore/PluginEvents/DrawingEvents.h"
#include "PluginCore/PluginEvents/GeneralEvents.h"
#include "PluginCore/PluginEvents/KeyboardEvents.h"
#include "PluginCore/PluginEvents/MacEventCocoa.h"
#include "PluginCore/PluginEvents/MouseEvents.h"

namespace tirov_test {

namespace {

// Edges come out as top, left, bottom, right, the order of the struct, not as x, y and size.
std::string rect_text(const PF::Rect& r) {
    std::ostringstream out;
    out << r.top << ',' << r.left << ',' << r.bottom << ',' << r.right;
    return out.str();
}

std::string mouse_text(const char* name, const PF::MouseEvent& e) {
    std::ostringstream out;
    out << name << ' ' << e.x << ',' << e.y << " state=" << e.state;
    return out.str();
}

std::string button_text(const char* name, const PF::MouseButtonEvent& e) {
    return mouse_text(name, e) + " button=" + std::to_string(e.button);
}

// The buffer has room to spare: the longest line, a KeyDownEvent with all numbers at full width,
// takes 58 characters. snprintf would cut a longer name rather than overrun.
std::string key_text(const char* name, const PF::KeyEvent& e) {
    char text[96];
    std::snprintf(text, sizeof text, "%s key=%d os=0x%x mods=0x%x", name, e.keyCode, e.osKeyCode,
                  e.modifiers);
    return text;
}

}  // namespace

// Tries one type after another and the first match wins, so a class derived from another one in
// the chain has to be tested before its base. Tests compare these strings literally, and changing
// a format breaks their expectations.
std::string describe(const PF::PluginEvent& event) {
    using namespace PF;
    if (const auto* e = dynamic_cast<const MacEventCocoa*>(&event))
        return "MacEventCocoa type=" + std::to_string(MacEventCocoa::typeOf(e->nativeEvent));
    if (const auto* e = dynamic_cast<const CoreGraphicsDraw*>(&event))
        return "CoreGraphicsDraw bounds=" + rect_text(e->bounds) + " clip=" + rect_text(e->clip);
    if (const auto* e = dynamic_cast<const RefreshEvent*>(&event))
        return "RefreshEvent bounds=" + rect_text(e->bounds);
    if (const auto* e = dynamic_cast<const MouseDownEvent*>(&event))
        return button_text("MouseDownEvent", *e);
    if (const auto* e = dynamic_cast<const MouseDoubleClickEvent*>(&event))
        return button_text("MouseDoubleClickEvent", *e);
    if (const auto* e = dynamic_cast<const MouseUpEvent*>(&event))
        return button_text("MouseUpEvent", *e);
    if (const auto* e = dynamic_cast<const MouseEnteredEvent*>(&event))
        return mouse_text("MouseEnteredEvent", *e);
    if (const auto* e = dynamic_cast<const MouseExitedEvent*>(&event))
        return mouse_text("MouseExitedEvent", *e);
    if (const auto* e = dynamic_cast<const MouseMoveEvent*>(&event))
        return mouse_text("MouseMoveEvent", *e);
    if (const auto* e = dynamic_cast<const MouseScrollEvent*>(&event)) {
        std::ostringstream out;
        out << mouse_text("MouseScrollEvent", *e) << " delta=" << e->deltaX << ',' << e->deltaY;
        return out.str();
    }
    if (const auto* e = dynamic_cast<const KeyDownEvent*>(&event))
        return key_text("KeyDownEvent", *e);
    if (const auto* e = dynamic_cast<const KeyUpEvent*>(&event)) return key_text("KeyUpEvent", *e);
    if (const auto* e = dynamic_cast<const FocusChangedEvent*>(&event))
        return std::string("FocusChangedEvent ") + (e->hasFocus ? "true" : "false");
    if (const auto* e = dynamic_cast<const TextEvent*>(&event))
        return "TextEvent \"" + e->text + "\"";
    if (const auto* e = dynamic_cast<const TimerEvent*>(&event))
        return "TimerEvent " + std::to_string(e->timerId) + (e->timerData ? " data" : " null");
    if (dynamic_cast<const ChangedEvent*>(&event)) return "ChangedEvent";
    if (dynamic_cast<const ResizedEvent*>(&event)) return "ResizedEvent";
    if (dynamic_cast<const ClipChangedEvent*>(&event)) return "ClipChangedEvent";
    return "unknown event";
}

// Logs the event before asking `answer`, so handled events are recorded too. Attach and detach
// notices return early and never reach `answer`.
bool event_log_sink::HandleEvent(PF::PluginEvent* event, PF::PluginEventSource*) {
    if (event->is<PF::AttachedEvent>() || event->is<PF::DetachedEvent>()) return false;
    events.push_back(describe(*event));
    // The context is kept apart because the text from describe leaves it out.
    if (const auto* draw = dynamic_cast<const PF::CoreGraphicsDraw*>(event))
        draw_contexts.push_back(draw->context);
    // An empty std::function tests as false, so by default this returns false without calling it,
    // which would throw.
    return answer && answer(*event);
}

boost::shared_ptr<mac_host> mac_host::make() {
    return boost::make_shared<mac_host>();
}

// Records the query before any failure, so refused ones count as asked as well. On an error the
// caller's value is not written.
NPError mac_host::GetValue(NPNVariable variable, void* value) const {
    asked.push_back(variable);
    if (!get_value_works) return NPERR_GENERIC_ERROR;
    if (variable == NPNVsupportsCoreGraphicsBool)
        *static_cast<NPBool*>(value) = coregraphics;
    else if (variable == NPNVsupportsCocoaBool)
        *static_cast<NPBool*>(value) = cocoa;
    else
        return NPERR_GENERIC_ERROR;
    return NPERR_NO_ERROR;
}

NPError mac_host::SetValue(NPPVariable variable, void* value) const {
    // Noted even when the answer is an error. The value is a number carried in the pointer, so it
    // is stored as an integer and never dereferenced: drawing model 1 is kept as 1.
    set.emplace_back(variable, reinterpret_cast<intptr_t>(value));
    return set_value_works ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
}

void mac_host::InvalidateRect(NPRect* invalidRect) const {
    boost::mutex::scoped_lock lock(m_mutex);
    // Copies the rectangle, since the caller's one may end with the call, and notes the calling
    // thread so a test can tell where the request arrived.
    m_invalidations.push_back({1, *invalidRect, std::this_thread::get_id()});
}

void mac_host::InvalidateRect2(const NPRect& invalidRect) const {
    boost::mutex::scoped_lock lock(m_mutex);
    m_invalidations.push_back({2, invalidRect, std::this_thread::get_id()});
}

uint32_t mac_host::ScheduleTimer(uint32_t interval, NPBool repeat, TimerFunc timerFunc) const {
    timers.push_back({interval, repeat != 0, timerFunc});
    // Ids follow the list size: the first timer gets 41, the second 42, so an id is neither 0 nor
    // a list index. The timer is recorded and does not fire.
    return static_cast<uint32_t>(timers.size()) + 40;
}

void mac_host::UnscheduleTimer(uint32_t timerId) const {
    unscheduled.push_back(timerId);
}

// Returns a copy made under the lock, so a test can walk it while more requests arrive. The copy
// does not grow; to see later requests, call again.
std::vector<mac_host::invalidation> mac_host::invalidations() const {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_invalidations;
}

}  // namespace tirov_test
