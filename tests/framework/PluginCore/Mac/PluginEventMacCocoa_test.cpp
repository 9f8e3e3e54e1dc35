/*
 * Hands hand-built Cocoa event records to the translator and compares, as text, what the window's
 * observers receive. A record goes out raw first; if no observer handles it, its translation
 * follows, and the answer comes back as 1 or 0. The translator refers to its window weakly and
 * remembers the modifier flags it last saw, so the outcome of a flags record depends on the
 * records before it. Tests with several steps clear the observer's log between them.
 */
#include "PluginCore/Mac/PluginEventMacCocoa.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cstring>
#include <string>
#include <vector>

#include "Foundation/NSString.h"
#include "PluginCore/Mac/PluginWindowMacCG.h"
#include "PluginCore/PluginEvents/KeyboardEvents.h"
#include "PluginCore/PluginEvents/MacEventCocoa.h"
#include "mac_test_doubles.h"
#include "support/log_capture.h"

namespace {

using tirov_test::event_log_sink;

// UTF-16 text that outlives the records pointing at it.
struct ns_text {
    // The string points into this object's own text, so a copy would still point at the original,
    // and the object must outlive the records that use it. The length counts UTF-16 units: "héllo
    // " and one emoji make 6 + 2 = 8.
    explicit ns_text(std::u16string units) : text(std::move(units)) {
        string.characters = reinterpret_cast<const uint16_t*>(text.data());
        string.length = static_cast<uint32_t>(text.size());
    }
    std::u16string text;
    NSString string{};
};

// Zeroes the whole record, so a field a test leaves alone reads as 0 or null; a bare focus record
// therefore means focus lost. The type is copied in as bytes so that numbers outside the
// enumeration, such as 1000, can be tried as well.
NPCocoaEvent record(int32_t type) {
    NPCocoaEvent event;
    std::memset(&event, 0, sizeof event);
    std::memcpy(&event.type, &type, sizeof type);
    return event;
}

// Without the last two arguments this is a single click of button 0.
NPCocoaEvent mouse(int32_t type, double x, double y, uint32_t flags, int32_t button = 0,
                   int32_t clicks = 1) {
    NPCocoaEvent event = record(type);
    event.data.mouse.pluginX = x;
    event.data.mouse.pluginY = y;
    event.data.mouse.modifierFlags = flags;
    event.data.mouse.buttonNumber = button;
    event.data.mouse.clickCount = clicks;
    return event;
}

NPCocoaEvent key(int32_t type, uint16_t code, NSString* characters, uint32_t flags) {
    NPCocoaEvent event = record(type);
    event.data.key.keyCode = code;
    event.data.key.charactersIgnoringModifiers = characters;
    event.data.key.modifierFlags = flags;
    return event;
}

// The key code stays 0, so the translator has to work out from the flags which key changed.
NPCocoaEvent flags_changed(uint32_t flags) {
    return key(NPCocoaEventFlagsChanged, 0, nullptr, flags);
}

// Each is a single bit, so they combine with |: Shift and Command together are 0x120000.
const uint32_t shift = 0x20000, control = 0x40000, option = 0x80000, command = 0x100000;

// A CoreGraphics window at x 20, y 10, 400 x 60, its translator and an observer that writes down
// what reaches it.
class cocoa_events : public ::testing::Test {
protected:
    void SetUp() override {
        window->AttachObserver(sink);
        // The two refer to each other. The translator's side is weak, so it does not keep the
        // window alive.
        translator->setPluginWindow(window);
        window->setEventTranslator(translator);
        NPWindow area{};
        area.x = 20;
        area.y = 10;
        area.width = 400;
        area.height = 60;
        window->SetWindow(&area);
        // Comes last, so that whatever the set-up itself sent is not counted in a test.
        sink->events.clear();
    }

    // Takes the record by value: the tables stay constant and the translator gets a copy it may
    // write to.
    int16_t handle(NPCocoaEvent event) { return translator->HandleEvent(&event); }

    boost::shared_ptr<PF::PluginWindowMacCG> window = boost::make_shared<PF::PluginWindowMacCG>();
    boost::shared_ptr<PF::PluginEventMacCocoa> translator =
        boost::make_shared<PF::PluginEventMacCocoa>();
    boost::shared_ptr<event_log_sink> sink = boost::make_shared<event_log_sink>();
};

TEST_F(cocoa_events, each_record_reaches_the_observers_raw_then_translated) {
    ns_text letter(u"a");
    ns_text arrow(u"\uF702");
    ns_text accented(u"h\u00e9llo \U0001F600");
    NPCocoaEvent draw = record(NPCocoaEventDrawRect);
    // The clip is written top, left, bottom, right with the fractions cut: 5.2 and 10.7 give 5 and
    // 10, then 5 + 50 = 55 and 10 + 100 = 110. The bounds come from the window's area in the same
    // way: 10, 20, 10 + 60 = 70, 20 + 400 = 420.
    draw.data.draw.x = 10.7;
    draw.data.draw.y = 5.2;
    draw.data.draw.width = 100;
    draw.data.draw.height = 50;
    NPCocoaEvent focus_in = record(NPCocoaEventFocusChanged);
    focus_in.data.focus.hasFocus = 1;
    NPCocoaEvent scroll = mouse(NPCocoaEventScrollWheel, 5.5, 6.5, control);
    scroll.data.mouse.deltaX = 1.5;
    scroll.data.mouse.deltaY = -3;
    NPCocoaEvent text = record(NPCocoaEventTextInput);
    text.data.text.text = &accented.string;

    // Positions are cut toward zero, so -2.5 becomes -2. Cocoa's buttons 1 and 2 come out as 2 and
    // 1. In the mouse state Shift and Option make 5 and Control 2, together 7. Enter, exit and
    // drag report state 0 even with Shift held. Just a click count of 2 makes a double click; 3 is
    // a plain press again.
    const struct {
        const char* name;
        NPCocoaEvent event;
        std::string translated;
    } cases[] = {
        {"draw", draw, "CoreGraphicsDraw bounds=10,20,70,420 clip=5,10,55,110"},
        // A single press carries the modifiers held, like every other button event.
        {"press", mouse(NPCocoaEventMouseDown, 3.9, -2.5, shift | option),
         "MouseDownEvent 3,-2 state=5 button=0"},
        {"double click", mouse(NPCocoaEventMouseDown, 1, 2, control, 1, 2),
         "MouseDoubleClickEvent 1,2 state=2 button=2"},
        {"triple click", mouse(NPCocoaEventMouseDown, 1, 2, 0, 0, 3),
         "MouseDownEvent 1,2 state=0 button=0"},
        {"release", mouse(NPCocoaEventMouseUp, 7, 8, 0, 2), "MouseUpEvent 7,8 state=0 button=1"},
        // Command is not a mouse modifier.
        {"move", mouse(NPCocoaEventMouseMoved, 9, 9, shift | control | option | command),
         "MouseMoveEvent 9,9 state=7"},
        {"enter", mouse(NPCocoaEventMouseEntered, 1, 1, shift), "MouseEnteredEvent 1,1 state=0"},
        {"exit", mouse(NPCocoaEventMouseExited, 2, 2, shift), "MouseExitedEvent 2,2 state=0"},
        {"drag", mouse(NPCocoaEventMouseDragged, 3, 3, shift), "MouseMoveEvent 3,3 state=0"},
        {"key down", key(NPCocoaEventKeyDown, 0, &letter.string, shift),
         "KeyDownEvent key=84 os=0x61 mods=0x20000"},
        {"key up", key(NPCocoaEventKeyUp, 123, &arrow.string, 0),
         "KeyUpEvent key=80 os=0xf702 mods=0x0"},
        {"focus", focus_in, "FocusChangedEvent true"},
        {"blur", record(NPCocoaEventFocusChanged), "FocusChangedEvent false"},
        {"scroll", scroll, "MouseScrollEvent 5,6 state=2 delta=1.5,-3"},
        {"text", text, "TextEvent \"h\xc3\xa9llo \xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        sink->events.clear();
        EXPECT_EQ(handle(c.event), 0) << c.name;  // nobody handled it
        const std::vector<std::string> expected = {
            "MacEventCocoa type=" + std::to_string(PF::MacEventCocoa::typeOf(c.event)),
            c.translated};
        // Comparing the whole list checks the order too, and that nothing else was sent.
        EXPECT_EQ(sink->events, expected) << c.name;
    }
}

TEST_F(cocoa_events, answers_whether_the_translated_event_was_handled) {
    // The raw record is answered with false, which lets the translation go ahead; the result is
    // then the answer to the translated event.
    sink->answer = [](const PF::PluginEvent& e) { return e.is<PF::KeyDownEvent>(); };
    ns_text letter(u"x");
    EXPECT_EQ(handle(key(NPCocoaEventKeyDown, 7, &letter.string, 0)), 1);
    EXPECT_EQ(handle(key(NPCocoaEventKeyUp, 7, &letter.string, 0)), 0);
}

TEST_F(cocoa_events, an_observer_that_handles_the_raw_record_ends_the_translation) {
    // Claims the raw record, so no MouseDownEvent may follow it in the log.
    sink->answer = [](const PF::PluginEvent& e) { return e.is<PF::MacEventCocoa>(); };
    EXPECT_EQ(handle(mouse(NPCocoaEventMouseDown, 1, 1, 0)), 1);
    EXPECT_EQ(sink->events, (std::vector<std::string>{"MacEventCocoa type=2"}));
}

TEST_F(cocoa_events, records_it_does_not_translate_are_not_handled) {
    // Would handle any translated event, so a result of 0 shows that none was sent.
    sink->answer = [](const PF::PluginEvent& e) { return !e.is<PF::MacEventCocoa>(); };
    const struct {
        const char* name;
        NPCocoaEvent event;
    } cases[] = {
        {"window focus", record(NPCocoaEventWindowFocusChanged)},
        {"type 0", record(0)},
        {"type 15", record(15)},
        {"type 1000", record(1000)},
        {"button 3", mouse(NPCocoaEventMouseDown, 1, 1, 0, 3)},
        {"button -1", mouse(NPCocoaEventMouseUp, 1, 1, 0, -1)},
        {"scroll with button 7", mouse(NPCocoaEventScrollWheel, 1, 1, 0, 7)},
    };
    for (const auto& c : cases) {
        sink->events.clear();
        EXPECT_EQ(handle(c.event), 0) << c.name;
        EXPECT_EQ(sink->events.size(), 1u) << c.name;  // the raw record only
    }
}

TEST_F(cocoa_events, nothing_is_handled_once_the_window_has_gone) {
    // The fixture's pointer is what keeps the window alive; the translator is left with an expired
    // one.
    window.reset();
    EXPECT_EQ(handle(mouse(NPCocoaEventMouseDown, 1, 1, 0)), 0);
    EXPECT_FALSE(translator->ProcessModifiers(shift));
    EXPECT_TRUE(sink->events.empty());
    EXPECT_EQ(translator->HandleEvent(nullptr), 0);
}

TEST_F(cocoa_events, a_key_without_characters_has_system_key_code_0) {
    ns_text empty(u"");
    // The key code is translated as usual, 36 to 52. The system code comes from the characters,
    // and an empty string and a null one both give 0.
    handle(key(NPCocoaEventKeyDown, 36, &empty.string, 0));
    handle(key(NPCocoaEventKeyUp, 36, nullptr, 0));
    EXPECT_EQ(sink->events, (std::vector<std::string>{
                                "MacEventCocoa type=8", "KeyDownEvent key=52 os=0x0 mods=0x0",
                                "MacEventCocoa type=9", "KeyUpEvent key=52 os=0x0 mods=0x0"}));
}

TEST_F(cocoa_events, text_that_cannot_be_converted_arrives_empty) {
    // The last unit is the first half of a surrogate pair with no second half. The whole text is
    // given up, the valid "ab" included, and the event is still sent.
    ns_text lone_surrogate(u"ab\xD800");
    NPCocoaEvent text = record(NPCocoaEventTextInput);
    text.data.text.text = &lone_surrogate.string;
    handle(text);
    text.data.text.text = nullptr;
    handle(text);
    EXPECT_EQ(sink->events, (std::vector<std::string>{"MacEventCocoa type=14", "TextEvent \"\"",
                                                      "MacEventCocoa type=14", "TextEvent \"\""}));
}

// Coordinates beyond 32 bits or not numbers at all stop at the limits or become 0.
TEST_F(cocoa_events, wild_coordinates_are_clamped) {
    // Converting a double that does not fit into an int is undefined in C++, so the limits have to
    // be applied before the cast. 1e12 stops at 2147483647, the largest 32-bit value.
    handle(mouse(NPCocoaEventMouseMoved, 1e12, std::nan(""), 0));
    EXPECT_EQ(sink->events.back(), "MouseMoveEvent 2147483647,0 state=0");
}

// Reports Core Animation as its drawing model and has no drawing context to offer, so a draw
// record cannot become a CoreGraphics draw.
class plain_window : public PF::PluginWindowMac {
public:
    int32_t getDrawingModel() const override { return NPDrawingModelCoreAnimation; }
    void* getDrawingPrimitive() const override { return nullptr; }
    void* getWindowRef() const override { return nullptr; }
};

TEST_F(cocoa_events, a_draw_request_of_another_drawing_model_is_a_refresh) {
    // Held here for the whole test, because the translator's own reference is weak.
    const auto other = boost::make_shared<plain_window>();
    other->AttachObserver(sink);
    translator->setPluginWindow(other);
    sink->events.clear();
    handle(record(NPCocoaEventDrawRect));
    // Neither the window nor the zeroed record was given an area, so all four bounds are 0.
    EXPECT_EQ(sink->events.back(), "RefreshEvent bounds=0,0,0,0");
}

// Cocoa reports modifier keys only as changed flags: each change is a key event of its own.
TEST_F(cocoa_events, every_changed_modifier_is_its_own_key_event_in_order) {
    const tirov_test::log_capture log;
    testing::internal::CaptureStderr();
    // The translator starts from no flags, so both bits count as changed. The events follow its
    // fixed key order and not the order in this expression. The flag bit arrives as the system
    // code, while mods stays 0.
    EXPECT_EQ(handle(flags_changed(command | shift)), 0);
    const std::vector<std::string> pressed = {"MacEventCocoa type=10",
                                              "KeyDownEvent key=56 os=0x20000 mods=0x0",
                                              "KeyDownEvent key=73 os=0x100000 mods=0x0"};
    EXPECT_EQ(sink->events, pressed);

    // The same flags again change nothing.
    sink->events.clear();
    EXPECT_EQ(handle(flags_changed(command | shift)), 0);
    EXPECT_EQ(sink->events, (std::vector<std::string>{"MacEventCocoa type=10"}));

    // Shift and Command let go, Control and Option pressed: in the order Shift, Control,
    // Option, Command.
    sink->events.clear();
    // The held flags go from Shift and Command to Control and Option, so all four bits differ. A
    // bit that is now set gives a key down, a cleared one a key up.
    handle(flags_changed(control | option));
    const std::vector<std::string> swapped = {
        "MacEventCocoa type=10", "KeyUpEvent key=56 os=0x20000 mods=0x0",
        "KeyDownEvent key=5 os=0x40000 mods=0x0", "KeyDownEvent key=74 os=0x80000 mods=0x0",
        "KeyUpEvent key=73 os=0x100000 mods=0x0"};
    EXPECT_EQ(sink->events, swapped);

    // Each change is noted in the module's log, at info level, never on the browser's streams.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string text = log.text();
    const char* const lines[] = {"Shift pressed!",   "Command pressed!", "Shift depressed!",
                                 "Control pressed!", "Option pressed!",  "Command depressed!"};
    std::size_t at = 0;
    for (const char* line : lines) {
        // Each search starts where the last message was found, so the messages must appear in this
        // order.
        const std::size_t found = text.find(std::string(" - ") + line + "\n", at);
        ASSERT_NE(found, std::string::npos) << line << " in order, in:\n" << text;
        EXPECT_NE(text.rfind(" INFO PluginFramework ", found), std::string::npos);
        at = found;
    }
}

TEST_F(cocoa_events, a_modifier_change_is_handled_when_any_of_its_key_events_is) {
    // Only the Option key's event is handled, the last of the three.
    sink->answer = [](const PF::PluginEvent& e) {
        const auto* k = dynamic_cast<const PF::KeyEvent*>(&e);
        // The cast gives null for the raw record, which therefore counts as not handled and lets
        // the key events follow.
        return k && k->keyCode == 74;
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(handle(flags_changed(shift | control | option)), 1);
    // Called directly, so no raw record is logged this time. Option's key up carries code 74 as
    // well and is handled.
    EXPECT_TRUE(translator->ProcessModifiers(0));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sink->events.size(), 7u);  // raw + 3 downs, then 3 ups
}

TEST_F(cocoa_events, flags_seen_while_the_window_was_gone_are_not_taken) {
    testing::internal::CaptureStderr();
    // An empty weak pointer stands for a window that has gone.
    translator->setPluginWindow(boost::weak_ptr<PF::PluginWindowMac>());
    EXPECT_FALSE(translator->ProcessModifiers(shift));
    translator->setPluginWindow(window);
    // Had the first call stored the flags, this one would see no change and send nothing. The
    // result is false because nobody handled the event, not because none was sent.
    EXPECT_FALSE(translator->ProcessModifiers(shift));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sink->events, (std::vector<std::string>{"KeyDownEvent key=56 os=0x20000 mods=0x0"}));
}

}  // namespace
