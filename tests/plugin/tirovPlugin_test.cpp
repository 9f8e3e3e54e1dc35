// The plug-in's factory and plug-in core: a tirovPlugin for every instance, its scripting object
// made on demand, no window event handled, and the audio engine started and stopped with the
// module.
#include "plugin/tirovPlugin.h"

#include <gtest/gtest.h>
#include <portaudio.h>

#include <boost/make_shared.hpp>
#include <memory>
#include <string>
#include <vector>

#include "PluginCore/FactoryBase.h"
#include "PluginCore/PluginEvents/AttachedEvent.h"
#include "PluginCore/PluginEvents/DrawingEvents.h"
#include "PluginCore/PluginEvents/GeneralEvents.h"
#include "PluginCore/PluginEvents/KeyboardEvents.h"
#include "PluginCore/PluginEvents/MouseEvents.h"
#include "scripting_page.h"
#include "support/alsa_test_devices.h"
#include "support/audio_session.h"
#include "support/fake_window.h"

using pf_test::ended;
using tirov_test::fake_host;
using tirov_test::fake_host_ptr;
using tirov_test::fake_page_object;
using tirov_test::make_page;

namespace {

// Null when the factory's product is not a tirovPlugin: the cast then fails, and the host is not
// set. The plug-in comes without a window, parameters or setReady; a test that needs them adds
// them.
tirovPluginPtr make_plugin(const fake_host_ptr& host,
                           const std::string& mimetype = "application/x-dunvik-tirov") {
    const tirovPluginPtr plugin =
        boost::dynamic_pointer_cast<tirovPlugin>(getFactoryInstance()->createPlugin(mimetype));
    if (plugin) plugin->SetHost(host);
    return plugin;
}

// Asking for the root object is what makes it, so a test that expects construction to fail calls
// getRootJSAPI itself. Null when the object is not a tirovAPI.
tirovAPIPtr root_of(const tirovPluginPtr& plugin) {
    return boost::dynamic_pointer_cast<tirovAPI>(plugin->getRootJSAPI());
}

}  // namespace

TEST(tirov_plugin, the_factory_makes_a_new_tirovPlugin_for_every_instance) {
    const fake_host_ptr host = make_page("http://trusted.test/");
    const tirovPluginPtr first = make_plugin(host);
    ASSERT_TRUE(first);
    // The MIME type must not decide anything: an empty one and a foreign one have to give a
    // tirovPlugin as well.
    for (const char* mimetype : {"application/x-dunvik-tirov", "", "text/plain"}) {
        const tirovPluginPtr other = make_plugin(host, mimetype);
        ASSERT_TRUE(other) << '"' << mimetype << '"';
        // `first` is still held here, so its address cannot have been reused: a different pointer
        // means a new instance.
        EXPECT_NE(other, first);
    }
}

TEST(tirov_plugin, makes_its_scripting_object_once_when_it_is_first_asked_for) {
    const fake_host_ptr host = make_page("http://trusted.test/");
    const tirovPluginPtr plugin = make_plugin(host);
    const tirovAPIPtr api = root_of(plugin);
    ASSERT_TRUE(api);
    // The second request must give back the same object; a fresh one would lose the properties set
    // on the first.
    EXPECT_EQ(root_of(plugin), api);
    EXPECT_EQ(api->getPlugin(), plugin);
    EXPECT_TRUE(api->HasMethod("start_record"));

    // Another instance of the page has an object and a studio of its own.
    const tirovPluginPtr second = make_plugin(host);
    const tirovAPIPtr other = root_of(second);
    EXPECT_NE(other, api);
    api->SetProperty("buffer_count", 3);
    // The 3 was written through `api` only. `other` was never written to, so it still reads its
    // starting value of 1; a shared studio would answer 3.
    EXPECT_EQ(other->GetProperty("buffer_count").convert_cast<unsigned long>(), 1u);
}

TEST(tirov_plugin, a_failed_construction_keeps_nothing_and_fails_again) {
    const fake_host_ptr host = fake_host::make();
    host->remove_window();
    const tirovPluginPtr plugin = make_plugin(host);
    // Two attempts, because the second must throw the same error again and not hand out something
    // remembered from the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(ended([&] { return PF::variant(plugin->getRootJSAPI()); }),
                  "exception: Cannot find HTML window");
    }
    // No shared pointer owns an object on the stack, so it cannot give its scripting object a
    // reference to itself: that is the bad_weak_ptr.
    tirovPlugin unowned;
    EXPECT_THROW(unowned.createJSAPI(), boost::bad_weak_ptr);
}

TEST(tirov_plugin, the_object_is_the_plugins_last_reference_to_go) {
    const fake_host_ptr host = make_page("http://trusted.test/");
    tirovPluginPtr plugin = make_plugin(host);
    // Weak, so that the test does not itself keep alive the object whose end it checks.
    boost::weak_ptr<tirovAPI> api = root_of(plugin);
    host->retainJSAPIPtr(api.lock());  // as the browser's wrapper keeps it
    const boost::weak_ptr<tirovPlugin> weak_plugin = plugin;
    // The pointers from lock() and getPlugin() are temporaries that go with this statement. A
    // named copy of either would outlive the reset below and make the checks fail.
    EXPECT_EQ(api.lock()->getPlugin(), plugin);
    // The test still holds `host`, so what expires next goes because of the plug-in and not
    // because the host was destroyed.
    plugin.reset();
    EXPECT_TRUE(weak_plugin.expired());
    EXPECT_TRUE(api.expired());  // the plug-in freed what the host kept for the browser
    EXPECT_TRUE(host->isShutDown());
}

TEST(tirov_plugin, reports_every_window_event_as_not_handled) {
    const fake_host_ptr host = make_page("http://trusted.test/");
    const tirovPluginPtr plugin = make_plugin(host);
    tirov_test::fake_window window;
    PF::MouseDownEvent down(1, 2, 0, PF::MouseButtonEvent::Button_Left);
    PF::MouseUpEvent up(1, 2, 0, PF::MouseButtonEvent::Button_Left);
    PF::MouseMoveEvent move(1, 2, 0);
    PF::MouseEnteredEvent entered(1, 2, 0);
    PF::MouseExitedEvent exited(1, 2, 0);
    PF::MouseDoubleClickEvent twice(1, 2, 0, PF::MouseButtonEvent::Button_Left);
    PF::MouseScrollEvent scroll(1, 2, 0, 0.5, 0.5);
    PF::KeyDownEvent key(65, 0, 0);
    PF::FocusChangedEvent focus(true);
    PF::AttachedEvent attached;
    PF::DetachedEvent detached;
    PF::RefreshEvent refresh(PF::Rect{0, 0, 10, 10});
    PF::TimerEvent timer(1, nullptr);
    // The vector only points to the events above, which live until the test ends. A failure
    // message gives the position in this list: 0 is the mouse press, 12 the timer.
    const std::vector<PF::PluginEvent*> events{&down,     &up,      &move, &entered, &exited,
                                               &twice,    &scroll,  &key,  &focus,   &attached,
                                               &detached, &refresh, &timer};
    PF::PluginEventSource not_a_window;
    for (std::size_t k = 0; k < events.size(); ++k) {
        // Each event comes from a window, from a source that is no window and from no source, so
        // the answer may not depend on the source, nor may the handler dereference it unchecked.
        EXPECT_FALSE(plugin->HandleEvent(events[k], &window)) << "event " << k;
        EXPECT_FALSE(plugin->HandleEvent(events[k], &not_a_window)) << "event " << k;
        EXPECT_FALSE(plugin->HandleEvent(events[k], nullptr)) << "event " << k;
    }
    // A handler that looked at the event before answering would have to cope with null here.
    EXPECT_FALSE(plugin->HandleEvent(nullptr, &window));

    // A click on the window, as the window sends it to its observers.
    plugin->SetWindow(&window);
    EXPECT_FALSE(window.SendEvent(&down));
    EXPECT_FALSE(window.SendEvent(&up));
    // `window` is declared after `plugin` and so is destroyed first; without this the plug-in
    // would be left with a pointer to a dead window.
    plugin->ClearWindow();
}

TEST(tirov_plugin, is_never_windowless) {
    const tirovPluginPtr plugin = make_plugin(make_page("http://trusted.test/"));
    // The page asks for windowless drawing here; the plug-in must answer no all the same.
    plugin->setParams(PF::VariantMap{{"windowless", std::string("true")}});
    EXPECT_FALSE(plugin->isWindowless());
}

TEST(tirov_plugin, an_onload_page_function_receives_the_scripting_object) {
    const fake_host_ptr host = make_page("http://trusted.test/", fake_host::main_loop);
    const auto loaded = fake_page_object::make("loaded", host);
    // The function must be on the window, under the name that `onload` gives, before setReady.
    host->window()->set("loaded", PF::JSObjectPtr(loaded));
    const tirovPluginPtr plugin = make_plugin(host);
    plugin->setParams(PF::VariantMap{{"onload", std::string("loaded")}});
    EXPECT_TRUE(plugin->setReady());
    // Runs the host's loop until the call arrives, as it need not come within setReady. An ASSERT,
    // because at(0) below throws when there are no calls.
    ASSERT_TRUE(tirov_test::run_until(*host, [&] { return !loaded->calls().empty(); }));
    const PF::VariantList args = loaded->calls().at(0).args;
    ASSERT_EQ(args.size(), 1u);
    // The page is handed a weak pointer, so the cast names that type, and lock() gives the object
    // to compare.
    EXPECT_EQ(args[0].cast<PF::JSAPIWeakPtr>().lock(), plugin->getRootJSAPI());
    // Two null pointers would also pass the comparison above; this shows that there is an object
    // and that it is a tirovAPI.
    EXPECT_TRUE(root_of(plugin));
}

TEST(tirov_plugin, the_module_starts_and_stops_the_audio_engine) {
    // Declared first, so that the configuration is in place before PortAudio starts and is removed
    // only after the session has gone.
    tirov_test::alsa_test_devices no_devices;
    // The error code shows that PortAudio is not already running, so the start seen below is this
    // module's own.
    EXPECT_EQ(Pa_GetDeviceCount(), paNotInitialized);
    getFactoryInstance()->globalPluginInitialize();
    // By default the session waits for the device listing, so the count below is not asked for
    // while PortAudio is still starting.
    tirov_test::audio_session session(getFactoryInstance()->getShutdownParts());
    // Zero devices is a good answer here; only a negative count, an error code, would mean that
    // the engine is not running.
    EXPECT_GE(Pa_GetDeviceCount(), 0);
    EXPECT_TRUE(session.end());
    EXPECT_EQ(Pa_GetDeviceCount(), paNotInitialized);
}
