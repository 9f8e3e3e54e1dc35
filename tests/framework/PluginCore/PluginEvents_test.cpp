/*
 * Checks the event objects that carry browser input to a plugin. Each test builds an event the way
 * a sender would, then reads it back as a receiver does: through a base pointer with is<> and
 * as<>, or straight from the public fields. The events for raw Mac records are built from a filled
 * record that is then changed, so a value read afterwards shows whose storage it came from.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>

#include "PluginCore/PluginEvents/AttachedEvent.h"
#include "PluginCore/PluginEvents/DrawingEvents.h"
#include "PluginCore/PluginEvents/GeneralEvents.h"
#include "PluginCore/PluginEvents/KeyboardEvents.h"
#include "PluginCore/PluginEvents/MacEventCarbon.h"
#include "PluginCore/PluginEvents/MacEventCocoa.h"
#include "PluginCore/PluginEvents/MouseEvents.h"
#include "PluginCore/PluginEvents/StreamEvents.h"

namespace {

// Receivers test events against the class they handle; a derived event passes its bases' tests.
TEST(plugin_events, an_event_is_also_each_of_its_bases_and_nothing_else) {
    PF::MouseEnteredEvent entered(3, -4, 0);
    PF::MouseDoubleClickEvent double_click(1, 2, PF::MouseEvent::ModifierState_Shift,
                                           PF::MouseButtonEvent::Button_Right);
    PF::PluginEvent* e = &entered;
    EXPECT_TRUE(e->is<PF::MouseMoveEvent>());
    EXPECT_TRUE(e->is<PF::MouseEvent>());
    EXPECT_FALSE(e->is<PF::MouseExitedEvent>());
    EXPECT_FALSE(e->is<PF::MouseButtonEvent>());
    // The cast reaches a field of a middle base through a plain PluginEvent pointer, and y comes
    // back as -4, so the coordinate has to stay signed.
    EXPECT_EQ(e->as<PF::MouseMoveEvent>().y, -4);
    // A wrong as<> throws instead of giving a null, so a receiver that isn't sure of the class
    // must ask is<> first.
    EXPECT_THROW(e->as<PF::MouseDownEvent>(), std::bad_cast);

    e = &double_click;
    EXPECT_TRUE(e->is<PF::MouseButtonEvent>());
    EXPECT_FALSE(e->is<PF::MouseDownEvent>());
    EXPECT_FALSE(e->is<PF::MouseMoveEvent>());
    EXPECT_EQ(e->as<PF::MouseButtonEvent>().button, PF::MouseButtonEvent::Button_Right);
    EXPECT_EQ(e->as<PF::MouseEvent>().state, 1u);

    PF::KeyUpEvent key_up(56, 0x20000, 0);
    PF::StreamCompletedEvent completed(nullptr, true);
    PF::AttachedEvent attached;
    const PF::PluginEvent* const others[] = {&key_up, &completed, &attached};
    for (const PF::PluginEvent* other : others) {
        EXPECT_FALSE(other->is<PF::MouseEvent>()) << typeid(*other).name();
        EXPECT_FALSE(other->is<PF::DetachedEvent>()) << typeid(*other).name();
    }
    EXPECT_TRUE(key_up.is<PF::KeyEvent>());
    EXPECT_TRUE(completed.is<PF::StreamEvent>());
}

TEST(plugin_events, carry_what_the_sender_gave) {
    // The third number is the bottom and the fourth the right edge, as the checks below show: 34
    // and 420 here, not a height and a width.
    const PF::Rect bounds = {10, 20, 34, 420};
    const PF::Rect clip = {0, 0, 24, 400};
    PF::CoreGraphicsDraw draw(bounds, nullptr, clip);
    const PF::RefreshEvent& refresh = draw;
    EXPECT_EQ(refresh.bounds.bottom, 34);
    EXPECT_EQ(refresh.bounds.right, 420);
    EXPECT_EQ(draw.clip.right, 400);

    // Stream positions and lengths are 64-bit.
    const char byte = 'x';
    // Both numbers exceed 2^32; cut to 32 bits, 5000000000 would read back as 705032704. The
    // length also claims far more than the one byte that exists, so the event may keep the pointer
    // but must not read through it.
    PF::StreamDataArrivedEvent data(nullptr, &byte, 5000000000ull, 6000000000ll, 42.5f);
    EXPECT_EQ(data.length, 5000000000ull);
    EXPECT_EQ(data.offset, 6000000000ll);
    EXPECT_EQ(data.data, &byte);
    EXPECT_FLOAT_EQ(data.progress, 42.5f);

    PF::MouseScrollEvent scroll(1, 2, 0, -0.5, 3.25);
    EXPECT_DOUBLE_EQ(scroll.deltaX, -0.5);
    EXPECT_DOUBLE_EQ(scroll.deltaY, 3.25);
}

// The browser's raw records travel as whole copies: the sender's record may go after the call.
TEST(plugin_events, raw_browser_records_are_copied_whole) {
    NPCocoaEvent cocoa{};
    cocoa.type = NPCocoaEventScrollWheel;
    cocoa.version = 1;
    cocoa.data.mouse.deltaY = -2.5;
    cocoa.data.mouse.buttonNumber = 2;
    const PF::MacEventCocoa raw(cocoa);
    cocoa.data.mouse.deltaY = 7;
    EXPECT_EQ(PF::MacEventCocoa::typeOf(raw.nativeEvent), NPCocoaEventScrollWheel);
    EXPECT_EQ(raw.nativeEvent.version, 1u);
    EXPECT_DOUBLE_EQ(raw.nativeEvent.data.mouse.deltaY, -2.5);
    EXPECT_EQ(raw.nativeEvent.data.mouse.buttonNumber, 2);

    // A type the interface does not name is read as the number it is.
    const int32_t unnamed = 99;
    // 99 is not an enumerator, so the bits are copied in rather than assigned as an enum value.
    std::memcpy(&cocoa.type, &unnamed, sizeof unnamed);
    EXPECT_EQ(PF::MacEventCocoa::typeOf(PF::MacEventCocoa(cocoa).nativeEvent), 99);

    EventRecord carbon{};
    carbon.what = 3;
    carbon.message = 0x61;
    carbon.where.h = -4;
    const PF::MacEventCarbon key(carbon);
    carbon.what = 0;
    EXPECT_EQ(key.nativeEvent.what, 3);
    EXPECT_EQ(key.nativeEvent.message, 0x61u);
    EXPECT_EQ(key.nativeEvent.where.h, -4);
}

}  // namespace
