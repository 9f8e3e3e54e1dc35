/*
 * Drives the CoreGraphics plug-in window, the model negotiation and the Cocoa event translation
 * against a recording browser double, with no real browser behind them. The mac_window fixture
 * connects a window to a mac_host, which records what the window asks of the browser, and to an
 * event_log_sink, which turns the events the window sends into lines of text. A test changes the
 * window or raises an event, then compares those two records with what it expects. Work for the
 * main thread stays queued in the host until the test calls run_pending, while auto-invalidation
 * ticks need the run loop to be pumped. The label tests add a canvas whose recorded operations and
 * pixels show what was drawn.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CoreGraphics/CGRecordingContext.h"
#include "PluginCore/Mac/PlatformFactories.h"
#include "PluginCore/Mac/PluginEventMacCocoa.h"
#include "PluginCore/Mac/PluginWindowMacCG.h"
#include "PluginCore/PluginEvents/DrawingEvents.h"
#include "PluginCore/PluginEvents/MacEventCocoa.h"
#include "mac_test_doubles.h"
#include "runloop/run_loop.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using tirov::platform::run_loop;
using tirov_test::event_log_sink;
using tirov_test::mac_host;
// An expected event log. A list of two or more entries needs its own parentheses inside EXPECT_EQ,
// since the preprocessor splits macro arguments at commas between braces.
typedef std::vector<std::string> lines;

// Made-up addresses that serve as identities: the tests compare them, and nothing may read through
// them.
CGContext* const context_a = reinterpret_cast<CGContext*>(0x1000);
CGContext* const context_b = reinterpret_cast<CGContext*>(0x2000);
NPNSWindow* const native_a = reinterpret_cast<NPNSWindow*>(0x3000);

// Fixture with a fresh host, window and sink for each test, so logs and recorded calls start
// empty.
class mac_window : public ::testing::Test {
protected:
    void SetUp() override {
        // One object fills both arguments, as mac_host is a fake_host and a MacPluginHost at once.
        // The sink drops the attach notice, so its log is still empty after SetUp.
        window->setHost(host, host);
        window->AttachObserver(sink);
    }

    // An NPWindow over `cg` (or with no CoreGraphics record).
    NPWindow area(int32_t x, int32_t y, uint32_t width, uint32_t height, NPRect clip,
                  NP_CGContext* record) {
        // Zeroed first, so the fields not set below hold zero rather than stack garbage.
        NPWindow w{};
        w.window = record;
        w.x = x;
        w.y = y;
        w.width = width;
        w.height = height;
        w.clipRect = clip;
        return w;
    }

    // Returns the events of this one call, as the log is emptied first. The window sees the
    // address of a local copy that ends with the call, whereas the NP_CGContext it points to
    // belongs to the test.
    lines set_window(NPWindow w) {
        sink->events.clear();
        EXPECT_EQ(window->SetWindow(&w), NPERR_NO_ERROR);
        return sink->events;
    }

    // Declared before the window, so the fixture lets go of its reference to the host after the
    // window's.
    boost::shared_ptr<mac_host> host = mac_host::make();
    boost::shared_ptr<PF::PluginWindowMacCG> window = boost::make_shared<PF::PluginWindowMacCG>();
    boost::shared_ptr<event_log_sink> sink = boost::make_shared<event_log_sink>();
};

// Walks one window through successive SetWindow calls, each compared with the state the previous
// one left, so the order of the steps matters. A new context or native window yields a lone
// ChangedEvent; otherwise a move or resize yields ResizedEvent and a new clip ClipChangedEvent, in
// that order.
TEST_F(mac_window, follows_the_browsers_window_with_one_event_per_kind_of_change) {
    NP_CGContext first = {context_a, native_a};
    NP_CGContext second = {context_b, native_a};
    NP_CGContext other_window = {context_b, nullptr};
    // NPRect lists top, left, bottom, right: this clip is 300 wide and 150 high, and the next one
    // is 200 wide.
    const NPRect clip = {0, 0, 150, 300};
    const NPRect narrower = {0, 0, 150, 200};

    // A new context comes alone, even with a new size.
    EXPECT_EQ(set_window(area(0, 0, 300, 150, clip, &first)), lines{"ChangedEvent"});
    EXPECT_EQ(window->getDrawingPrimitive(), context_a);
    EXPECT_EQ(window->getWindowRef(), native_a);
    EXPECT_EQ(set_window(area(0, 0, 320, 150, clip, &first)), lines{"ResizedEvent"});
    // An identical record is no change, so repeated calls from the browser stay silent.
    EXPECT_EQ(set_window(area(0, 0, 320, 150, clip, &first)), lines{});
    EXPECT_EQ(set_window(area(0, 0, 320, 150, narrower, &first)), lines{"ClipChangedEvent"});
    // A move alone counts; the clip follows the resize.
    EXPECT_EQ(set_window(area(5, 0, 320, 150, clip, &first)),
              (lines{"ResizedEvent", "ClipChangedEvent"}));
    // Without a CoreGraphics record the context stays.
    EXPECT_EQ(set_window(area(5, 0, 330, 150, clip, nullptr)), lines{"ResizedEvent"});
    EXPECT_EQ(window->getDrawingPrimitive(), context_a);
    // Position, size and clip differ here as well, yet the new context is the one thing reported.
    EXPECT_EQ(set_window(area(6, 7, 340, 160, narrower, &second)), lines{"ChangedEvent"});
    // The context is still context_b; the native window going from native_a to null is enough for
    // a ChangedEvent.
    EXPECT_EQ(set_window(area(6, 7, 340, 160, narrower, &other_window)), lines{"ChangedEvent"});
    EXPECT_EQ(window->getWindowRef(), nullptr);

    // The edges come from origin plus size: bottom is 7 + 160 = 167 and right is 6 + 340 = 346.
    const PF::Rect position = window->getWindowPosition();
    EXPECT_EQ((std::vector<int32_t>{position.top, position.left, position.bottom, position.right}),
              (std::vector<int32_t>{7, 6, 167, 346}));
    const PF::Rect clipping = window->getWindowClipping();
    EXPECT_EQ((std::vector<int32_t>{clipping.top, clipping.left, clipping.bottom, clipping.right}),
              (std::vector<int32_t>{0, 0, 150, 200}));
    EXPECT_EQ(window->getWindowWidth(), 340u);
    EXPECT_EQ(window->getWindowHeight(), 160u);

    sink->events.clear();
    // A null record is accepted and announces nothing.
    EXPECT_EQ(window->SetWindow(nullptr), NPERR_NO_ERROR);
    EXPECT_TRUE(sink->events.empty());
}

TEST_F(mac_window, is_a_coregraphics_window_without_a_layer) {
    EXPECT_EQ(window->getDrawingModel(), NPDrawingModelCoreGraphics);
    // A marker value: GetValue reports success for the layer query but must leave the caller's
    // variable as it was.
    int untouched = 12345;
    EXPECT_EQ(window->GetValue(NPPVpluginCoreAnimationLayer, &untouched), NPERR_NO_ERROR);
    EXPECT_EQ(untouched, 12345);
    EXPECT_EQ(PF::createPluginWindowMacCA(), nullptr);
    EXPECT_EQ(PF::createPluginWindowMacICA(), nullptr);
    // The factory returns a raw pointer, which the caller has to own and delete.
    std::unique_ptr<PF::PluginWindowMac> made(PF::createPluginWindowMacCG());
    ASSERT_NE(dynamic_cast<PF::PluginWindowMacCG*>(made.get()), nullptr);
    // Through the plug-in's factory, for the drawing model agreed on.
    EXPECT_NE(boost::dynamic_pointer_cast<PF::PluginWindowMacCG>(
                  PF::PluginWindowMac::createPluginWindowMac(NPDrawingModelCoreGraphics)),
              nullptr);
    // The CoreGraphics model is 1, so the list skips it; each of these other numbers must give a
    // null window.
    for (const int32_t other : {-1, 0, 2, 3, 4})
        EXPECT_EQ(PF::PluginWindowMac::createPluginWindowMac(other), nullptr) << other;
}

// On the main thread the request goes straight through InvalidateRect (form 1) and leaves nothing
// queued. The window sits at 3,4 but the rectangle starts at 0,0, as it is relative to the window
// and not to the page.
TEST_F(mac_window, invalidating_on_the_main_thread_asks_the_browser_at_once) {
    set_window(area(3, 4, 300, 150, NPRect{0, 0, 150, 300}, nullptr));
    window->InvalidateWindow();
    const auto asked = host->invalidations();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].form, 1);
    EXPECT_EQ((std::vector<int>{asked[0].rect.top, asked[0].rect.left, asked[0].rect.bottom,
                                asked[0].rect.right}),
              (std::vector<int>{0, 0, 150, 300}));
    EXPECT_EQ(host->pending(), 0u);
}

// Off the main thread the request is queued on the host and arrives through InvalidateRect2 (form
// 2) once the test runs the queue.
TEST_F(mac_window, invalidating_from_a_worker_reaches_the_browser_later_on_the_main_thread) {
    set_window(area(0, 0, 300, 150, NPRect{0, 0, 150, 300}, nullptr));
    std::thread worker([this] { window->InvalidateWindow(); });
    // Joining first makes the two checks below certain: the worker has finished queuing by then.
    worker.join();
    EXPECT_TRUE(host->invalidations().empty());  // only queued
    EXPECT_EQ(host->pending(), 1u);

    // The rectangle is the size at the time of the call.
    set_window(area(0, 0, 640, 480, NPRect{0, 0, 480, 640}, nullptr));
    // Runs the queued call on the test's own thread, which plays the main thread; the thread id
    // below confirms it.
    EXPECT_EQ(host->run_pending(), 1u);
    const auto asked = host->invalidations();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].form, 2);
    EXPECT_EQ(asked[0].thread, std::this_thread::get_id());
    // Still 300 by 150, although the window has been 640 by 480 since before the queue ran.
    EXPECT_EQ(asked[0].rect.bottom, 150);
    EXPECT_EQ(asked[0].rect.right, 300);
}

// NPRect edges are 16-bit, so larger sizes must stop at 65535. Plain truncation would turn the
// width 70000 into 4464 and the height 80000 into 14464, and most of the window would not be
// repainted.
TEST_F(mac_window, repaints_reach_as_far_as_the_rectangles_edges_do) {
    set_window(area(0, 0, 70000, 80000, NPRect{0, 0, 65535, 65535}, nullptr));
    window->InvalidateWindow();
    ASSERT_EQ(host->invalidations().size(), 1u);
    EXPECT_EQ(host->invalidations()[0].rect.bottom, 65535);
    EXPECT_EQ(host->invalidations()[0].rect.right, 65535);

    // A window without a browser asks nobody.
    const auto lone = boost::make_shared<PF::PluginWindowMacCG>();
    // No setHost was called on this window, so both the direct and the worker path have to cope
    // with a missing host. Returning without a crash is the whole check.
    lone->InvalidateWindow();
    std::thread([lone] { lone->InvalidateWindow(); }).join();
}

// Counts the repaints a timer causes while the run loop is pumped, then reads the log to prove the
// order of starts and stops.
TEST_F(mac_window, auto_invalidation_repaints_from_the_main_threads_run_loop_until_stopped) {
    tirov_test::log_capture log(PF::Log::LogLevel_Trace);
    window->StopAutoInvalidate();  // nothing runs: it still says so
    window->StartAutoInvalidate(0.04);
    window->StartAutoInvalidate(0.01);  // replaces the first timer
    // Pumps the run loop until three repaints have arrived; the ten seconds are a limit for slow
    // machines, not the expected duration.
    EXPECT_TRUE(run_loop::run_until([&] { return host->invalidations().size() >= 3; }, 10s));
    window->StopAutoInvalidate();
    const std::size_t ticks = host->invalidations().size();
    // The condition is never true, so this pumps the loop for the full 60 ms, six periods of the
    // 10 ms timer. A timer left running would show up as extra repaints.
    run_loop::run_until([] { return false; }, 60ms);
    EXPECT_EQ(host->invalidations().size(), ticks);
    // Form 1 shows that ticks run on the main thread and take the direct path.
    for (const auto& asked : host->invalidations()) EXPECT_EQ(asked.form, 1);

    // A window that goes while its timer runs stops it.
    window->StartAutoInvalidate(0.01);
    // Drops the fixture's reference while the timer is active; the unchanged count below shows
    // that no tick outlives the window.
    window.reset();
    run_loop::run_until([] { return false; }, 60ms);
    EXPECT_EQ(host->invalidations().size(), ticks);

    const std::string text = log.text();
    // Each start first logs a stop, even with no timer running. The explicit stop and the one from
    // the first start therefore make two STOPPED lines before 25fps, which is 1 / 0.04; 1 / 0.01
    // gives 100fps.
    const char* const expected[] = {"AutoInvalidate STOPPED",        "AutoInvalidate STOPPED",
                                    "AutoInvalidate STARTED 25fps",  "AutoInvalidate STOPPED",
                                    "AutoInvalidate STARTED 100fps", "InvalidateWindow",
                                    "AutoInvalidate STOPPED"};
    std::size_t at = 0;
    for (const char* line : expected) {
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in order, in:\n" << text;
        // Searching on from just past the last match enforces the order, lets other log lines
        // stand between, and keeps one STOPPED line from counting twice.
        at = found + 1;
    }
}

// Needed for its address alone: mac_host records the pointer and never calls it.
void timer_function(NPP, uint32_t) {}

// Covers the way out to the browser's timers and the way back as an event. A refused request
// returns 0 and does not reach the host.
TEST_F(mac_window, browser_timers_come_back_as_timer_events_without_their_id) {
    EXPECT_EQ(window->scheduleTimer(100, true), 0u);  // nobody routes the ticks back yet
    EXPECT_TRUE(host->timers.empty());
    window->setTimerCallback(&timer_function);
    // mac_host numbers its timers from 41, so this id cannot be mistaken for the 0 of a refusal.
    const uint32_t id = window->scheduleTimer(250, false);
    ASSERT_EQ(host->timers.size(), 1u);
    EXPECT_EQ(host->timers[0].interval, 250u);
    EXPECT_FALSE(host->timers[0].repeat);
    EXPECT_EQ(host->timers[0].func, &timer_function);
    // A negative interval is turned down by the window itself, so the host's list stays at one
    // timer.
    EXPECT_EQ(window->scheduleTimer(-1, true), 0u);
    EXPECT_EQ(host->timers.size(), 1u);
    window->unscheduleTimer(id);
    EXPECT_EQ(host->unscheduled, std::vector<uint32_t>{id});

    sink->events.clear();
    // The tick arrives without an id, so the event carries 0 and null data whichever timer fired.
    window->handleTimerEvent();
    EXPECT_EQ(sink->events, lines{"TimerEvent 0 null"});
}

// Each row sets what the browser supports and whether its calls succeed, then gives the resulting
// model (1 for CoreGraphics, -1 for none), the number of GetValue queries and the log text. A
// preference for another model fails before the browser is asked, hence its count of 0.
TEST(mac_models, the_drawing_model_is_coregraphics_when_the_browser_agrees) {
    const struct {
        const char* name;
        bool coregraphics, get_works, set_works;
        const char* preference;  // null: none
        int32_t model;
        std::size_t asked;
        // Null means that no NPDrawingModel line may appear at all, as when a stated preference is
        // refused.
        const char* logged;
    } cases[] = {
        {"agrees", true, true, true, nullptr, 1, 1, "NPDrawingModel=NPDrawingModelCoreGraphics"},
        {"prefers it", true, true, true, "NPDrawingModelCoreGraphics", 1, 1,
         "NPDrawingModel=NPDrawingModelCoreGraphics"},
        {"unsupported", false, true, true, nullptr, -1, 1, "NPDrawingModel=NONE"},
        {"cannot answer", true, false, true, nullptr, -1, 1, "NPDrawingModel=NONE"},
        {"refuses to set", true, true, false, nullptr, -1, 1, "NPDrawingModel=NONE"},
        {"other preference", true, true, true, "NPDrawingModelCoreAnimation", -1, 0,
         "NPDrawingModel=NONE"},
        {"empty preference", true, true, true, "", -1, 0, "NPDrawingModel=NONE"},
        {"refused preference", false, true, true, "NPDrawingModelCoreGraphics", -1, 1, nullptr},
    };
    for (const auto& c : cases) {
        // A new log and host for each row, so the counts and the text search cover that row alone.
        tirov_test::log_capture log;
        mac_host host;
        host.coregraphics = c.coregraphics;
        host.get_value_works = c.get_works;
        host.set_value_works = c.set_works;
        const int32_t model = c.preference
                                  ? PF::PluginWindowMac::initPluginWindowMac(host, c.preference)
                                  : PF::PluginWindowMac::initPluginWindowMac(host);
        EXPECT_EQ(model, c.model) << c.name;
        EXPECT_EQ(host.asked.size(), c.asked) << c.name;
        if (model == 1) {
            // The agreed model must be set exactly once; the number itself travels in the pointer
            // argument.
            EXPECT_EQ(host.set,
                      (std::vector<std::pair<int, intptr_t>>{{NPPVpluginDrawingModel, 1}}))
                << c.name;
        }
        if (c.logged) {
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(log.text().find("NPDrawingModel="), std::string::npos) << c.name;
        }
    }
}

// Drawing models 1, 3 and 4 lead to a Cocoa query, and the browser's answer decides. For the
// others the result is -1 without a query, even when the browser supports Cocoa.
TEST(mac_models, the_event_model_is_cocoa_for_the_drawing_models_that_have_it) {
    const struct {
        int32_t drawing;
        bool cocoa;
        int32_t model;
        bool asks;
    } cases[] = {
        {1, true, 1, true},   {3, true, 1, true},   {4, true, 1, true},    {1, false, -1, true},
        {0, true, -1, false}, {2, true, -1, false}, {-1, true, -1, false},
    };
    for (const auto& c : cases) {
        tirov_test::log_capture log;
        mac_host host;
        host.cocoa = c.cocoa;
        EXPECT_EQ(PF::PluginEventMac::initPluginEventMac(host, c.drawing), c.model) << c.drawing;
        EXPECT_EQ(!host.asked.empty(), c.asks) << c.drawing;
        EXPECT_NE(
            log.text().find(c.model == 1 ? "NPEventModel=NPEventModelCocoa" : "NPEventModel=NONE"),
            std::string::npos)
            << c.drawing;
    }
    EXPECT_EQ(PF::createPluginEventMacCarbon(), nullptr);
    std::unique_ptr<PF::PluginEventMac> made(PF::createPluginEventMacCocoa());
    EXPECT_EQ(made->getEventModel(), NPEventModelCocoa);
    EXPECT_EQ(PF::PluginEventMac::createPluginEventMac(NPEventModelCocoa)->getEventModel(),
              NPEventModelCocoa);
    EXPECT_EQ(PF::PluginEventMac::createPluginEventMac(NPEventModelCarbon), nullptr);
    EXPECT_EQ(PF::PluginEventMac::createPluginEventMac(-1), nullptr);
}

// The frame-rate label, drawn into a context that keeps its operations.
class frame_rate_label : public mac_window {
protected:
    // The recorded operations as text, accumulated over all draws so far, as the canvas is not
    // cleared between them.
    std::vector<std::string> drawn() const {
        std::vector<std::string> ops;
        for (const auto& op : canvas.operations()) ops.push_back(CGRecordingContext::describe(op));
        return ops;
    }
    // Just the label strings: one entry per label drawn, which makes its size a count of labels.
    std::vector<std::string> texts() const {
        std::vector<std::string> shown;
        for (const auto& op : canvas.operations())
            if (op.kind == kCGOperationShowTextAtPoint) shown.push_back(op.text);
        return shown;
    }
    // Sends a draw event as the browser's request would lead to. The clip covers the whole canvas,
    // 60 high and 500 wide, in top, left, bottom, right order.
    void draw() {
        PF::CoreGraphicsDraw event(window->getWindowPosition(), canvas.get(),
                                   PF::Rect{0, 0, 60, 500});
        window->SendEvent(&event);
    }

    CGRecordingContext canvas{500, 60};
};

TEST_F(frame_rate_label, is_drawn_over_each_draw_when_switched_on) {
    // The label is off by default, so this draw leaves no trace.
    draw();
    EXPECT_TRUE(canvas.operations().empty());

    window->setShowDrawingModel(true);
    draw();
    // The first label has no earlier draw to measure from, so its rate reads inf. The drawing sits
    // between a save and a restore, which keeps its colours, font and text matrix from leaking
    // into the plug-in's own drawing.
    const lines expected = {"CGContextSaveGState()",
                            "CGContextSetRGBFillColor(0, 0, 0, 1)",
                            "CGContextFillRect(0, 0, 400, 24)",
                            "CGContextSetRGBStrokeColor(0, 1, 0, 1)",
                            "CGContextSetRGBFillColor(0, 1, 0, 1)",
                            "CGContextSetTextMatrix(1, 0, 0, -1, 0, 0)",
                            "CGContextSelectFont(\"Helvetica\", 24, 1)",
                            "CGContextShowTextAtPoint(0, 19, \"CoreGraphics inf fps #0\")",
                            "CGContextRestoreGState()"};
    EXPECT_EQ(drawn(), expected);

    // A black band with green text; the page below it untouched.
    EXPECT_EQ(canvas.pixel(399, 1), 0xFF000000u);
    EXPECT_EQ(canvas.pixel(400, 1), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.pixel(10, 30), 0xFFFFFFFFu);
    int green = 0;
    // Counts pixels with a strong green channel inside the band. The background there is black, so
    // these belong to the text, and the low threshold avoids depending on exact glyph shapes.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 400; ++x)
            if (((canvas.pixel(x, y) >> 8) & 0xFF) > 0x80) ++green;
    EXPECT_GT(green, 50);

    // With the first labelled draw this makes 150, numbered #0 to #149. From the second on there
    // is an interval to measure, so the rate is a number with one decimal.
    for (int i = 1; i < 150; ++i) draw();
    const auto shown = texts();
    ASSERT_EQ(shown.size(), 150u);
    EXPECT_TRUE(std::regex_match(shown[1], std::regex("CoreGraphics [0-9]+\\.[0-9] fps #1")))
        << shown[1];
    EXPECT_TRUE(std::regex_match(shown[149], std::regex("CoreGraphics [0-9]+\\.[0-9] fps #149")))
        << shown[149];
}

// A draw request is offered first as a raw MacEventCocoa and, if unhandled, again as a
// CoreGraphicsDraw. The label must appear once on either route, neither twice nor not at all.
TEST_F(frame_rate_label, is_drawn_once_per_cocoa_draw_request_whoever_handles_it) {
    window->setShowDrawingModel(true);
    const auto translator = boost::make_shared<PF::PluginEventMacCocoa>();
    translator->setPluginWindow(window);
    NPCocoaEvent request;
    // Zeroes the whole record, union included, so that the fields not set below have known values.
    std::memset(&request, 0, sizeof request);
    request.type = NPCocoaEventDrawRect;
    request.data.draw.context = canvas.get();
    request.data.draw.width = 500;
    request.data.draw.height = 60;

    // Nobody draws: the translated draw event carries the label.
    EXPECT_EQ(translator->HandleEvent(&request), 0);
    EXPECT_EQ(sink->draw_contexts, std::vector<const void*>{canvas.get()});
    // An observer draws from the raw record: the label follows it there.
    sink->answer = [](const PF::PluginEvent& e) { return e.is<PF::MacEventCocoa>(); };
    EXPECT_EQ(translator->HandleEvent(&request), 1);
    EXPECT_EQ(texts().size(), 2u);
    // The second request is #1: the counter advances once per request, not once per event sent.
    EXPECT_EQ(texts()[1].substr(texts()[1].size() - 2), "#1");

    // No context, no label.
    request.data.draw.context = nullptr;
    translator->HandleEvent(&request);
    EXPECT_EQ(texts().size(), 2u);
}

}  // namespace
