// The Mac instance object: the drawing and event models it agrees on with the browser, the
// window and translator it makes for them, and the browser's window, events and layer request.
#include "PluginAuto/Mac/NpapiPluginMac.h"

#include <gtest/gtest.h>

#include <boost/optional.hpp>
#include <string>

#include "NpapiCore/NpapiPluginModule.h"
#include "PluginCore/Mac/PluginEventMac.h"
#include "PluginCore/Mac/PluginWindowMac.h"
#include "module_fixture.h"

namespace {

using module_test::module_fixture;
using module_test::test_factory;
using PF::Npapi::NpapiPluginMac;

// The result is empty when getPlugin answers nothing or an instance of another class. Otherwise it
// shares ownership, so a test that keeps it can still ask the object after NPP_Destroy.
boost::shared_ptr<NpapiPluginMac> mac_instance(NPP npp) {
    return boost::dynamic_pointer_cast<NpapiPluginMac>(PF::Npapi::getPlugin(npp));
}

// One browser with one set of params, and what must come of them. In `drawing` and `event`, 1 is
// the CoreGraphics or Cocoa model and -1 means that none was agreed on.
struct model_case {
    const char* name;
    bool coregraphics;  // what the browser offers
    bool cocoa;
    const char* drawingmodel;  // the <param>s; null: not given
    const char* showdrawingmodel;
    int32_t drawing;  // what the instance ends with
    int32_t event;
    bool label;
    int questions;  // NPN_GetValue calls for the models
};
// The question counts show the order: the drawing model is settled first, and Cocoa is asked about
// only after CoreGraphics was agreed on. So a browser with CoreGraphics gets 2 questions, one
// without it 1, and a param naming another model leaves 0.
const model_case model_cases[] = {
    {"both offered", true, true, nullptr, nullptr, 1, 1, false, 2},
    {"no Cocoa: a window without translator", true, false, nullptr, nullptr, 1, -1, false, 2},
    {"no CoreGraphics: neither", false, true, nullptr, nullptr, -1, -1, false, 1},
    {"CoreGraphics asked for", true, true, "NPDrawingModelCoreGraphics", nullptr, 1, 1, false, 2},
    {"another model asked for: the browser is not asked", true, true, "NPDrawingModelCoreAnimation",
     nullptr, -1, -1, false, 0},
    {"label on", true, true, nullptr, "1", 1, 1, true, 2},
    {"label on with an empty text", true, true, nullptr, "", 1, 1, true, 2},
    {"label off with \"0\"", true, true, nullptr, "0", 1, 1, false, 2},
};

typedef module_fixture mac_instance_models;

TEST_F(mac_instance_models, follow_what_the_browser_offers_and_the_params_ask) {
    for (const model_case& c : model_cases) {
        SCOPED_TRACE(c.name);
        browser.coregraphics = c.coregraphics;
        browser.cocoa = c.cocoa;
        // One fake browser serves all the rows, so its count and the models it was told start anew
        // here; a model left from an earlier row would pass the checks below for an instance that
        // set none.
        browser.model_questions = 0;
        browser.models.clear();
        params given;
        // A null leaves the param out, while an empty text is still given as a param: the row with
        // "" expects the label on, the rows with null expect it off.
        if (c.drawingmodel) given.emplace_back("drawingmodel", c.drawingmodel);
        if (c.showdrawingmodel) given.emplace_back("showdrawingmodel", c.showdrawingmodel);
        NPP_t npp{};
        ASSERT_EQ(create(npp, given), NPERR_NO_ERROR);
        const auto instance = mac_instance(&npp);
        ASSERT_TRUE(instance);
        EXPECT_EQ(instance->drawingModel(), c.drawing);
        EXPECT_EQ(instance->eventModel(), c.event);
        EXPECT_EQ(browser.model_questions, c.questions);
        EXPECT_EQ(static_cast<bool>(instance->window()), c.drawing == 1);
        EXPECT_EQ(static_cast<bool>(instance->eventTranslator()), c.event == 1);
        if (instance->window()) {
            EXPECT_EQ(instance->window()->getShowDrawingModel(), c.label);
            EXPECT_EQ(browser.models[NPPVpluginDrawingModel], NPDrawingModelCoreGraphics);
        }
        if (c.event == 1) {
            EXPECT_EQ(browser.models[NPPVpluginEventModel], NPEventModelCocoa);
        }
        EXPECT_EQ(destroy(npp), NPERR_NO_ERROR);
    }
}

TEST_F(mac_instance_models, without_window_or_translator_the_browser_gets_the_fixed_answers) {
    browser.cocoa = false;
    NPP_t npp{};
    ASSERT_EQ(create(npp), NPERR_NO_ERROR);
    NPCocoaEvent event{};
    event.type = NPCocoaEventMouseDown;
    EXPECT_EQ(funcs.event(&npp, &event), 0);  // no translator: not handled

    // The window: followed, then gone for good with a null window.
    NPWindow window{};
    window.width = 400;
    window.height = 60;
    const auto instance = mac_instance(&npp);
    EXPECT_EQ(funcs.setwindow(&npp, &window), NPERR_NO_ERROR);
    ASSERT_TRUE(instance->window());
    EXPECT_EQ(instance->window()->getWindowWidth(), 400u);
    EXPECT_EQ(funcs.setwindow(&npp, nullptr), NPERR_NO_ERROR);
    EXPECT_FALSE(instance->window());
    EXPECT_EQ(funcs.setwindow(&npp, &window), NPERR_NO_ERROR);
    EXPECT_FALSE(instance->window());

    void* layer = nullptr;
    EXPECT_EQ(funcs.getvalue(&npp, NPPVpluginCoreAnimationLayer, &layer), NPERR_GENERIC_ERROR);
    EXPECT_EQ(destroy(npp), NPERR_NO_ERROR);
}

TEST_F(mac_instance_models, the_core_observes_the_window_once_the_browser_places_it) {
    NPP_t npp{};
    ASSERT_EQ(create(npp), NPERR_NO_ERROR);
    const auto core = test_factory::get().last_core;
    const auto instance = mac_instance(&npp);
    // The instance has had its window since NPP_New, but the core is told of it only with the
    // browser's first NPP_SetWindow.
    EXPECT_EQ(core->GetWindow(), nullptr);
    NPWindow window{};
    window.width = 10;
    window.height = 10;
    EXPECT_EQ(funcs.setwindow(&npp, &window), NPERR_NO_ERROR);
    EXPECT_EQ(core->GetWindow(), instance->window().get());

    // A browser timer reaches the window through the instance; one for an unknown instance
    // reaches nothing.
    NpapiPluginMac::timerCallback(&npp, 1);
    NpapiPluginMac::timerCallback(nullptr, 1);
    EXPECT_EQ(destroy(npp), NPERR_NO_ERROR);
    // The core outlives the instance in this test, so by now it must have let go of the raw window
    // pointer, which it does not own.
    EXPECT_EQ(core->GetWindow(), nullptr);
}

TEST_F(mac_instance_models, the_window_reaches_the_browser_only_while_the_instance_lives) {
    NPP_t npp{};
    ASSERT_EQ(create(npp), NPERR_NO_ERROR);
    const auto instance = mac_instance(&npp);
    NPWindow window{};
    window.width = 40;
    window.height = 20;
    ASSERT_EQ(funcs.setwindow(&npp, &window), NPERR_NO_ERROR);
    // This share keeps the window object alive after NPP_Destroy, which the second half of the
    // test needs.
    const boost::shared_ptr<PF::PluginWindowMac> plugin_window = instance->window();
    plugin_window->InvalidateWindow();
    EXPECT_EQ(browser.invalidations, 1);
    // The fake browser answers its running count as the timer's id, so the first one is 1; 0 means
    // that no timer was made.
    EXPECT_NE(plugin_window->scheduleTimer(20, false), 0u);
    EXPECT_EQ(browser.timers, 1);

    EXPECT_EQ(destroy(npp), NPERR_NO_ERROR);
    // Whatever still holds the window names the destroyed instance to the browser no more.
    plugin_window->InvalidateWindow();
    EXPECT_EQ(plugin_window->scheduleTimer(20, false), 0u);
    // Unchanged counts show that the calls stopped at the window and did not reach the browser's
    // table with a destroyed instance.
    EXPECT_EQ(browser.invalidations, 1);
    EXPECT_EQ(browser.timers, 1);
}

}  // namespace
