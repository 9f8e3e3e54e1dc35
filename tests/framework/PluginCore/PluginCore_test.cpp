#include "PluginCore/PluginCore.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/optional/optional_io.hpp>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PluginCore/BrowserPlugin.h"
#include "PluginCore/PluginEvents/AttachedEvent.h"
#include "PluginCore/PluginEvents/GeneralEvents.h"
#include "PluginCore/PluginWindow.h"
#include "support/fake_factory.h"
#include "support/fake_host.h"
#include "support/fake_window.h"
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/test_api.h"
#include "support/test_files.h"

namespace {

using tirov_test::fake_host;
using tirov_test::fake_page_object;
using tirov_test::fake_page_object_ptr;
typedef std::chrono::steady_clock clock_type;

// A window that only reports its events; named so that a sink can tell which one sent.
class test_window : public tirov_test::fake_window {
public:
    explicit test_window(std::string name) : name(std::move(name)) {}

    bool send() {
        PF::ResizedEvent event;
        return SendEvent(&event);
    }

    const std::string name;
};

// A plug-in class as the plug-in builds one: its root object is a scriptable object of the
// tests; it writes down the events its windows send, and what the core asks of it.
class test_plugin : public PF::PluginCore {
public:
    PF::JSAPIPtr createJSAPI() override {
        ++made;
        if (fail_to_make) throw std::runtime_error("no root object");
        if (make_null) return PF::JSAPIPtr();
        return tirov_test::test_api::make();
    }
    bool HandleEvent(PF::PluginEvent* event, PF::PluginEventSource* source) override {
        const auto* window = dynamic_cast<test_window*>(source);
        const char* kind = event->is<PF::AttachedEvent>()   ? "attached"
                           : event->is<PF::DetachedEvent>() ? "detached"
                                                            : "resized";
        events.push_back(std::string(kind) + ":" + (window ? window->name : "?"));
        return false;
    }
    void onPluginReady() override { ++ready; }
    void setFSPath(const std::string& path) override {
        fs_path = path;
        PF::PluginCore::setFSPath(path);
    }

    int made = 0;
    int ready = 0;
    bool fail_to_make = false;
    bool make_null = false;
    std::vector<std::string> events;
    std::string fs_path;
};

typedef boost::shared_ptr<test_plugin> test_plugin_ptr;

// One call of a page function: when, on which thread, with what, and whether setReady had
// returned by then.
struct page_call {
    clock_type::time_point at;
    std::thread::id thread;
    PF::VariantList args;
    bool after_ready;
};

// An instance's core on a page whose window holds page functions, driven on this thread, the
// browser's main thread, with its calls going through the GLib main loop.
struct plugin_core : ::testing::Test {
    plugin_core()
        : log(PF::Log::LogLevel_Trace),
          host(fake_host::make(fake_host::main_loop)),
          core(boost::make_shared<test_plugin>()) {
        core->SetHost(host);
    }

    // A page function on the window under `name`, recording its calls.
    fake_page_object_ptr page_function(const std::string& name) {
        const fake_page_object_ptr f = fake_page_object::make(name, host);
        f->on_invoke = [this](const std::string&, const PF::VariantList& args) {
            calls.push_back(
                page_call{clock_type::now(), std::this_thread::get_id(), args, ready_returned});
            return PF::variant();
        };
        host->window()->set(name, PF::JSObjectPtr(f));
        return f;
    }

    // Runs the main loop for `time`.
    void run_for(std::chrono::milliseconds time) {
        tirov_test::run_loop_until([] { return false; }, time);
    }

    tirov_test::log_capture log;
    boost::shared_ptr<fake_host> host;
    test_plugin_ptr core;
    std::vector<page_call> calls;
    bool ready_returned = false;
};

TEST_F(plugin_core, calls_the_onload_function_once_250_ms_after_ready_with_the_root_object) {
    page_function("pageLoaded");
    core->setParams({{"onload", std::string("pageLoaded")}});

    const clock_type::time_point start = clock_type::now();
    EXPECT_TRUE(core->setReady());
    ready_returned = true;
    EXPECT_TRUE(calls.empty());  // never inside setReady
    EXPECT_EQ(core->ready, 1);

    ASSERT_TRUE(tirov_test::run_loop_until([&] { return !calls.empty(); }));
    run_for(std::chrono::milliseconds(300));  // no second call follows
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].after_ready);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(calls[0].at - start).count();
    EXPECT_GE(waited, 250);
    EXPECT_LT(waited, 1500);  // a loaded machine's slack
    ASSERT_EQ(calls[0].args.size(), 1u);
    EXPECT_EQ(calls[0].args[0].convert_cast<PF::JSAPIPtr>(), core->getRootJSAPI());
    EXPECT_EQ(core->made, 1);

    // Through the page helper that the host installed under the core's own address.
    const auto address = reinterpret_cast<std::uintptr_t>(static_cast<PF::PluginCore*>(core.get()));
    std::ostringstream helper;
    helper << "window.__PF_CALL_" << static_cast<unsigned long long>(address + (address >> 3))
           << " = ";
    ASSERT_FALSE(host->scripts().empty());
    EXPECT_EQ(host->scripts()[0].rfind(helper.str(), 0), 0u) << host->scripts()[0];
    ASSERT_EQ(host->page_calls().size(), 1u);
    EXPECT_EQ(host->page_calls()[0].delay, 250);

    const std::string text = log.text();
    const auto ready_line = text.find("Plugin Ready");
    const auto invoke_line = text.find("InvokeDelayed(onload)");
    EXPECT_NE(text.find("Found <param> event handler: onload"), std::string::npos);
    ASSERT_NE(ready_line, std::string::npos);
    ASSERT_NE(invoke_line, std::string::npos);
    EXPECT_LT(ready_line, invoke_line);
}

struct onload_case {
    const char* name;
    PF::variant property;  // what the window holds under "answer"
    bool warned;           // the value was kept as text, with a warning
};

TEST_F(plugin_core, an_onload_that_names_no_page_function_calls_nothing) {
    const onload_case cases[] = {
        {"a number", 42, true},
        {"a text", std::string("hello"), true},
        {"nothing", PF::variant(), false},
        {"null", PF::variant_detail::null(), false},
    };
    for (const auto& c : cases) {
        const test_plugin_ptr plugin = boost::make_shared<test_plugin>();
        plugin->SetHost(host);
        host->window()->SetProperty("answer", c.property);
        plugin->setParams({{"onload", std::string("answer")}});

        const PF::variant kept = plugin->getParamVariant("onload");
        if (c.warned) {
            EXPECT_EQ(kept.convert_cast<std::string>(), "answer") << c.name;
        } else {
            EXPECT_TRUE(kept.is_null()) << c.name;  // a null handle
        }
        EXPECT_FALSE(plugin->setReady()) << c.name;
        EXPECT_EQ(plugin->ready, 1) << c.name;
        EXPECT_EQ(plugin->made, 0) << c.name;
    }
    run_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(host->page_calls().empty());
    const std::string text = log.text();
    // What the page holds under the name is said in words, at the instance's making and when
    // the call is not scheduled.
    EXPECT_EQ(text.find("bad cast"), std::string::npos) << text;
    for (const char* type : {"int", "std::string"})
        EXPECT_EQ(tirov_test::occurrences(
                      text, std::string(" - Exception processing <param> onload: the page's "
                                        "answer holds a value of type ") +
                                type + ", not a function: it is never called\n"),
                  1u)
            << type << "\n"
            << text;
    EXPECT_EQ(tirov_test::occurrences(text,
                                      " - onload not scheduled: the page's answer was no "
                                      "function when the instance was made\n"),
              2u)
        << text;
    // A function the page has not defined (yet) is named in a warning: a page that defines it
    // after the element, in a browser that makes the instance at once, learns why.
    EXPECT_EQ(tirov_test::occurrences(text, " WARN PluginFramework "), 6u) << text;
    EXPECT_EQ(tirov_test::occurrences(text,
                                      " - <param> onload: the page has no function answer when the "
                                      "instance is made\n"),
              2u)
        << text;
    EXPECT_EQ(text.find("Found <param> event handler"), std::string::npos) << text;
}

TEST_F(plugin_core, keeps_parameters_and_turns_on_parameters_into_page_functions) {
    const fake_page_object_ptr record = page_function("onRecord");
    core->setParams({{"width", std::string("640")}, {"onrecord", std::string("onRecord")}});
    core->setParams({{"Onload", std::string("onRecord")},  // a capital O: plain text
                     {"windowless", std::string("false")}});

    EXPECT_EQ(core->getParam("width"), std::string("640"));
    EXPECT_EQ(core->getParam("Onload"), std::string("onRecord"));
    EXPECT_EQ(core->getParamVariant("onrecord").convert_cast<PF::JSObjectPtr>(),
              PF::JSObjectPtr(record));
    EXPECT_THROW(core->getParam("onrecord"), PF::bad_variant_cast);  // a page function
    EXPECT_FALSE(core->getParam("height"));
    EXPECT_TRUE(core->getParamVariant("height").empty());

    // Only "onload" is called when ready, and "Onload" is not it.
    EXPECT_FALSE(core->setReady());
    EXPECT_TRUE(host->page_calls().empty());
    // Without "onload" the page helper is not installed and no root object is made.
    EXPECT_TRUE(host->scripts().empty());
    EXPECT_EQ(core->made, 0);
    EXPECT_EQ(core->ready, 1);
    EXPECT_EQ(log.text().find("InvokeDelayed"), std::string::npos);
}

TEST_F(plugin_core, a_parameter_that_fails_is_kept_as_given_with_a_warning) {
    // An "on" parameter on a page without a window, another that is no text, and one for a
    // core without a host: each is kept unconverted and the others still count.
    host->remove_window();
    const PF::VariantList list{1, 2};
    core->setParams({{"onclick", std::string("clicked")}, {"oncount", list}, {"speed", 3}});
    EXPECT_EQ(core->getParam("onclick"), std::string("clicked"));
    EXPECT_EQ(core->getParamVariant("oncount").convert_cast<PF::VariantList>().size(), 2u);
    EXPECT_EQ(core->getParam("speed"), std::string("3"));

    const test_plugin_ptr hostless = boost::make_shared<test_plugin>();
    hostless->setParams({{"onload", std::string("pageLoaded")}});
    EXPECT_EQ(hostless->getParam("onload"), std::string("pageLoaded"));
    EXPECT_FALSE(hostless->setReady());
    EXPECT_EQ(hostless->ready, 1);

    const std::string text = log.text();
    EXPECT_NE(text.find("Exception processing <param> onclick: "), std::string::npos);
    EXPECT_NE(text.find("Exception processing <param> oncount: its value is of type "
                        "PF::VariantList, not text\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Exception processing <param> onload: "), std::string::npos);
    EXPECT_EQ(text.find("Exception processing <param> speed"), std::string::npos);
}

TEST_F(plugin_core, reports_an_onload_it_could_not_schedule) {
    page_function("pageLoaded");
    core->setParams({{"onload", std::string("pageLoaded")}});
    // The page runs no script: the helper never appears, so nothing can call the function.
    host->page_scripts = false;
    EXPECT_FALSE(core->setReady());
    EXPECT_EQ(core->ready, 1);
    run_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(calls.empty());

    // The root object cannot be made: nothing is scheduled, and setReady still does not throw.
    const test_plugin_ptr failing = boost::make_shared<test_plugin>();
    failing->SetHost(host);
    failing->fail_to_make = true;
    failing->setParams({{"onload", std::string("pageLoaded")}});
    host->page_scripts = true;
    EXPECT_FALSE(failing->setReady());
    EXPECT_EQ(failing->ready, 1);
    run_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(log.text().find("onload not scheduled: no root object"), std::string::npos);
}

TEST_F(plugin_core, makes_the_root_object_once) {
    core->fail_to_make = true;
    EXPECT_THROW(core->getRootJSAPI(), std::runtime_error);
    core->fail_to_make = false;
    core->make_null = true;
    EXPECT_FALSE(core->getRootJSAPI());
    core->make_null = false;
    const PF::JSAPIPtr root = core->getRootJSAPI();
    EXPECT_TRUE(root);
    EXPECT_EQ(core->getRootJSAPI(), root);
    EXPECT_EQ(core->made, 3);
}

TEST_F(plugin_core, reads_windowless_on_every_question) {
    struct windowless_case {
        PF::variant value;
        bool windowless;
    };
    const windowless_case cases[] = {
        {std::string("true"), true},
        {std::string("yes"), true},
        {std::string("1"), true},
        {std::string("false"), false},
        {std::string("0"), false},
        {std::string(""), false},
        {PF::JSObjectPtr(fake_page_object::make("object")), false},  // does not convert
    };
    EXPECT_FALSE(core->isWindowless());  // absent
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        core->setParams({{"windowless", cases[i].value}});
        EXPECT_EQ(core->isWindowless(), cases[i].windowless) << "case " << i;
    }
}

TEST_F(plugin_core, observes_one_window_at_a_time) {
    const auto first = boost::make_shared<test_window>("first");
    const auto second = boost::make_shared<test_window>("second");
    EXPECT_EQ(core->GetWindow(), nullptr);

    core->SetWindow(first.get());
    EXPECT_EQ(core->GetWindow(), first.get());
    first->send();
    core->SetWindow(second.get());  // leaves the first
    first->send();
    second->send();
    EXPECT_EQ(core->events,
              (std::vector<std::string>{"attached:first", "resized:first", "detached:first",
                                        "attached:second", "resized:second"}));
    core->events.clear();

    // The same window again: still observed once, each event arrives once.
    core->SetWindow(second.get());
    second->send();
    core->ClearWindow();
    EXPECT_EQ(core->GetWindow(), nullptr);
    second->send();
    core->ClearWindow();  // without a window: only the log line
    EXPECT_EQ(core->events, (std::vector<std::string>{"resized:second", "detached:second"}));
    core->events.clear();

    // A null window leaves the one observed.
    core->SetWindow(first.get());
    core->SetWindow(nullptr);
    EXPECT_EQ(core->GetWindow(), nullptr);
    EXPECT_EQ(core->events, (std::vector<std::string>{"attached:first", "detached:first"}));

    const std::string text = log.text();
    EXPECT_NE(text.find("Window Set"), std::string::npos);
    EXPECT_NE(text.find("Window Cleared"), std::string::npos);
}

TEST_F(plugin_core, a_core_without_an_owner_cannot_observe_a_window) {
    test_plugin unowned;
    const auto window = boost::make_shared<test_window>("window");
    EXPECT_THROW(unowned.SetWindow(window.get()), boost::bad_weak_ptr);
    EXPECT_EQ(unowned.GetWindow(), nullptr);
    unowned.ClearWindow();  // nothing to leave
}

TEST_F(plugin_core, shuts_its_host_down_and_lets_go_when_it_goes) {
    const PF::JSAPIWeakPtr root = core->getRootJSAPI();
    EXPECT_FALSE(host->isShutDown());
    core.reset();
    EXPECT_TRUE(host->isShutDown());
    EXPECT_TRUE(root.expired());
}

TEST_F(plugin_core, logs_the_platform) {
    PF::PluginCore::setPlatform("Mac", "NPAPI");
    EXPECT_NE(log.text().find("os: Mac; browser: NPAPI"), std::string::npos);
}

// The instance object's base: its core comes from the process-wide factory.
class test_instance : public PF::BrowserPlugin {
public:
    using PF::BrowserPlugin::BrowserPlugin;
    void shutdown() override {}
    PF::PluginCorePtr core() const { return m_pluginCore; }
};

TEST_F(plugin_core, an_instance_object_gets_its_core_from_the_factory) {
    std::vector<std::string> asked;
    tirov_test::fake_factory::get().make_plugin = [&](const std::string& mimetype) {
        asked.push_back(mimetype);
        return boost::make_shared<test_plugin>();
    };
    {
        test_instance instance("application/x-dunvik-tirov");
        instance.setFSPath("/plugins/tirov.so");
        const auto made = boost::dynamic_pointer_cast<test_plugin>(instance.core());
        ASSERT_TRUE(made);
        EXPECT_EQ(made->fs_path, "/plugins/tirov.so");
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"application/x-dunvik-tirov"}));

    // A factory that makes no core: no instance object either.
    tirov_test::fake_factory::get().make_plugin = nullptr;
    EXPECT_THROW(test_instance("application/x-dunvik-tirov"), std::runtime_error);
}

}  // namespace
