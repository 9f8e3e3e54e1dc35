/*
 * Checks the zone stack of a scriptable object and how its events reach the handlers registered on
 * it. The event tests hang fake page objects on an object, fire an event, and then have the fake
 * host run its queue, because delivery is asynchronous and nothing has arrived at a page object
 * until run_pending is called. What arrived is then compared as rendered text, with a call's
 * method name in front of its argument list. The fixture owns the host and a log file, so failed
 * deliveries can be counted as well.
 */
#include "ScriptingCore/JSAPIImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <string>
#include <vector>

#include "ScriptingCore/JSAPIAuto.h"
#include "ScriptingCore/JSEvent.h"
#include "ScriptingCore/scoped_zonelock.h"
#include "render.h"
#include "support/fake_factory.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

using PF::variant;
using PF::VariantList;
using PF::VariantMap;
using namespace pf_test;
using tirov_test::fake_host;

namespace {

typedef boost::shared_ptr<PF::JSAPIAuto> api_ptr;

// The description shows up in rendered values, so an object made with the default reads as
// "auto:<source>", or "weak:auto:<source>" when held weakly. Tests with several objects pass their
// own to tell them apart.
api_ptr make_api(const std::string& description = "<source>") {
    return boost::make_shared<PF::JSAPIAuto>(description);
}

// The calls a page object has received, one text per call: "method(args)".
std::string calls_of(const fake_page_object_ptr& page) {
    // A direct function call has an empty method name and shows as a bare list, a call to an
    // interface as "ping[1]". Two direct calls give "[1] [2]", and no calls give an empty string.
    std::string out;
    for (const auto& call : page->calls()) {
        out += (out.empty() ? "" : " ") + call.method + render(call.args);
    }
    return out;
}

// Every test has a host whose main thread is the test's thread, and logs to a file.
class events : public ::testing::Test {
protected:
    // Level and target are set before initLogging, so that logging starts with this test's own
    // file.
    void SetUp() override {
        tirov_test::fake_factory::get().m_level = PF::Log::LogLevel_Info;
        tirov_test::fake_factory::get().m_methods = {{PF::Log::LogMethod_File, log_file()}};
        PF::Log::initLogging();
    }
    // Runs before the fixture's members are destroyed, so logging has stopped by the time dir
    // goes.
    void TearDown() override { PF::Log::stopLogging(); }

    // Page objects given the same context pointer are candidates for one shared batch. The pointer
    // serves as an identity only, so the address of any local will do.
    fake_page_object_ptr page(const std::string& name, void* context = nullptr) {
        const auto p = fake_page_object::make(name, host);
        p->context = context;
        return p;
    }
    // A page object of an instance that has gone: every asynchronous call to it fails.
    fake_page_object_ptr orphan(const std::string& name) {
        // The host is a temporary that dies when this statement ends. The page object does not
        // keep it alive, so it comes back already cut off.
        return fake_page_object::make(name, fake_host::make());
    }
    std::string log_file() const { return dir.file("events.log"); }
    std::string log_text() const {
        // Flushed first, so that the messages logged so far are in the file when it is read.
        PF::Log::flush();
        return tirov_test::read_file(log_file());
    }

    // Declared before host and therefore destroyed after it.
    tirov_test::temp_dir dir;
    tirov_test::fake_host_ptr host = fake_host::make();
};

}  // namespace

TEST(zones, stack_of_zones) {
    const auto api = make_api();
    EXPECT_EQ(api->getZone(), 0);
    EXPECT_EQ(api->getDefaultZone(), 0);
    // With nothing pushed, the current zone follows the default, so both read 3. After the push of
    // 5 only the current zone differs.
    api->setDefaultZone(3);
    EXPECT_EQ(api->getZone(), 3);
    EXPECT_EQ(api->getDefaultZone(), 3);
    api->pushZone(5);
    EXPECT_EQ(api->getZone(), 5);
    EXPECT_EQ(api->getDefaultZone(), 3);
    api->popZone();
    EXPECT_EQ(api->getZone(), 3);
    api->popZone();  // a pop without a push keeps the default zone
    EXPECT_EQ(api->getZone(), 3);
    EXPECT_EQ(boost::make_shared<PF::JSAPIAuto>(4, "z")->getDefaultZone(), 4);
    // Leaving the scope through an exception must pop the zone as a normal exit does: 7 inside, 3
    // again afterwards.
    try {
        PF::scoped_zonelock zone(api, 7);
        EXPECT_EQ(api->getZone(), 7);
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(api->getZone(), 3);
}

TEST(zones, a_pushed_zone_holds_other_threads_off) {
    const auto api = make_api();
    std::atomic<bool> called{false};
    // Declared outside the block so that it can be joined after the zone lock is gone. Joining
    // while the lock is held would wait forever, since the thread is waiting for that lock.
    boost::thread other;
    {
        PF::scoped_zonelock zone(api, 1);
        other = boost::thread([&] {
            api->Invoke("toString", {});
            called = true;
        });
        // Gives the other thread time to reach Invoke. If it is slow to start, called is still
        // false, so a busy machine cannot make the next check fail.
        boost::this_thread::sleep_for(boost::chrono::milliseconds(50));
        EXPECT_FALSE(called);
    }
    other.join();
    EXPECT_TRUE(called);
}

TEST_F(events, handlers_are_called_once_each_in_registration_order) {
    const auto api = make_api();
    // Three registrations for "ping" name two different objects, so one event queues two calls.
    // The handler for "other" must not add a third.
    PF::JSObjectPtr first = page("first");
    PF::JSObjectPtr second = page("second");
    api->registerEventMethod("ping", first);
    api->registerEventMethod("ping", second);
    api->registerEventMethod("ping", first);  // kept once
    api->registerEventMethod("other", second);

    api->FireEvent("ping", {1, "x"});
    EXPECT_EQ(host->run_pending(), 2u);
    const auto calls = host->page_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].func, first);
    EXPECT_EQ(calls[1].func, second);
    EXPECT_EQ(calls[0].delay, 0);
    EXPECT_EQ(calls_of(boost::static_pointer_cast<fake_page_object>(first)), "[1,\"x\"]");

    api->unregisterEventMethod("ping", first);
    api->unregisterEventMethod("ping", first);  // no longer there: nothing changes
    // The wide-string overload has to find the handlers registered under the narrow name. Only
    // second is left, so one call runs and its history grows to two lists.
    api->FireEvent(std::wstring(L"ping"), {2});
    EXPECT_EQ(host->run_pending(), 1u);
    EXPECT_EQ(calls_of(boost::static_pointer_cast<fake_page_object>(second)), "[1,\"x\"] [2]");

    api->FireEvent("nobody", {3});  // no handlers: nothing is queued
    EXPECT_EQ(host->pending(), 0u);
}

// A null handler is refused on registering and on unregistering alike, with the same error, rather
// than being stored or ignored.
TEST_F(events, registration_needs_a_handler) {
    const auto api = make_api();
    PF::JSObjectPtr none;
    EXPECT_EQ(ended([&] {
                  api->registerEventMethod("ping", none);
                  return variant();
              }),
              "invalid_arguments: Invalid Arguments");
    EXPECT_EQ(ended([&] {
                  api->unregisterEventMethod("ping", none);
                  return variant();
              }),
              "invalid_arguments: Invalid Arguments");
    EXPECT_THROW(api->registerEventInterface(none), PF::invalid_arguments);
}

TEST_F(events, invalid_handlers_are_skipped_and_interfaces_get_the_event_as_a_method) {
    const auto api = make_api();
    const auto gone = page("gone");
    const auto live = page("live");
    const auto iface = page("iface");
    // Set before registration: an invalid handle is accepted into the list and simply gets no
    // call. The valid handler after it still receives the event.
    gone->valid = false;
    PF::JSObjectPtr h1 = gone, h2 = live;
    api->registerEventMethod("ping", h1);
    api->registerEventMethod("ping", h2);
    api->registerEventInterface(iface);
    api->registerEventInterface(iface);  // the same object replaces its entry

    api->FireEvent("ping", {1});
    host->run_pending();
    EXPECT_EQ(calls_of(gone), "");
    EXPECT_EQ(calls_of(live), "[1]");
    // A handler function is called directly with the arguments, while an interface gets a method
    // call named after the event. One "ping[1]" also shows that the double registration did not
    // deliver twice.
    EXPECT_EQ(calls_of(iface), "ping[1]");

    api->unregisterEventInterface(iface);
    api->FireEvent("ping", {2});
    host->run_pending();
    EXPECT_EQ(calls_of(iface), "ping[1]");
}

// Two contexts are compared. In the first, the handler met first can take a batch, so its one call
// carries everything registered for that context. In the second, the first handler cannot, and
// everything there is called one by one.
TEST_F(events, a_context_that_takes_many_calls_gets_one_batch) {
    const auto api = make_api();
    int batched_context = 0, plain_context = 0;
    const auto fast = page("fast", &batched_context);
    const auto slow = page("slow", &batched_context);
    const auto fast_iface = page("fast_iface", &batched_context);
    const auto plain = page("plain", &plain_context);
    const auto plain_fast = page("plain_fast", &plain_context);
    const auto lone_iface = page("lone_iface", &plain_context);
    fast->optimized = true;
    plain_fast->optimized = true;  // comes after a handler that was called on its own
    // Registration order matters here: fast must come before slow, and plain before plain_fast,
    // for the two contexts to end up on different roads.
    PF::JSObjectPtr h1 = fast, h2 = slow, h3 = plain, h4 = plain_fast;
    api->registerEventMethod("ping", h1);
    api->registerEventMethod("ping", h2);
    api->registerEventMethod("ping", h3);
    api->registerEventMethod("ping", h4);
    api->registerEventInterface(fast_iface);
    api->registerEventInterface(lone_iface);

    api->FireEvent("ping", {7});
    host->run_pending();
    const auto batches = fast->batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].name, "ping");
    EXPECT_EQ(render(batches[0].args), "[7]");
    // The batch carries slow and fast_iface although neither is marked optimized. It is enough
    // that the object receiving the batch is.
    EXPECT_EQ(render(batches[0].functions), "[fast,slow]");
    EXPECT_EQ(render(batches[0].interfaces), "[fast_iface]");
    // Members of the batch get no call of their own, otherwise they would see the event twice.
    EXPECT_EQ(calls_of(slow) + calls_of(fast_iface), "");

    EXPECT_EQ(calls_of(plain), "[7]");
    EXPECT_EQ(calls_of(plain_fast), "[7]");
    EXPECT_TRUE(plain_fast->batches().empty());
    EXPECT_EQ(calls_of(lone_iface), "ping[7]");
}

TEST_F(events, interfaces_alone_are_batched_at_the_first_that_can) {
    const auto api = make_api();
    int context = 0;
    const auto first = page("first", &context);
    const auto second = page("second", &context);
    second->optimized = true;
    api->registerEventInterface(first);
    api->registerEventInterface(second);
    api->FireEvent("ping", {1});
    host->run_pending();
    // interfaces are kept by address: the one met first is called on its own
    const bool first_met = first.get() < second.get();
    EXPECT_EQ(calls_of(first), first_met ? "ping[1]" : "");
    ASSERT_EQ(second->batches().size(), 1u);
    EXPECT_EQ(second->batches()[0].interfaces.size(), 2u);
    EXPECT_TRUE(second->batches()[0].functions.empty());
}

TEST_F(events, event_object_of_FireJSEvent) {
    const auto api = make_api();
    const auto handler = page("handler");
    const auto iface = page("iface");
    PF::JSObjectPtr h = handler;
    api->registerEventMethod("ping", h);
    api->registerEventInterface(iface);

    // The caller's "type" and "arguments" are overwritten by the event's own values, "ping" and
    // [1], while the unrelated "K" survives.
    api->FireJSEvent("ping", VariantMap{{"type", "other"}, {"K", 3}, {"arguments", "dropped"}},
                     VariantList{1});
    host->run_pending();
    // Target and currentTarget reach the page as weak references, whereas CreateEvent, called
    // directly below, returns strong ones.
    const std::string event =
        "[{K:3,arguments:[1],bubbles:false,cancelable:false,currentTarget:weak:auto:<source>,"
        "eventPhase:2,namespaceURI:\"ping\",target:weak:auto:<source>,type:\"ping\"}]";
    EXPECT_EQ(calls_of(handler), event);
    EXPECT_EQ(calls_of(iface), "ping" + event);

    // CreateEvent takes extra members, an argument list, or both. Without a list, "arguments" is
    // still present and empty.
    EXPECT_EQ(render(PF::CreateEvent(api, "e", VariantMap{{"x", 1}})),
              "{arguments:[],bubbles:false,cancelable:false,currentTarget:auto:<source>,"
              "eventPhase:2,namespaceURI:\"e\",target:auto:<source>,type:\"e\",x:1}");
    EXPECT_EQ(describe(PF::CreateEvent(api, "e", VariantList{2})["arguments"]), "[2]");
}

// The source has no handlers itself. Whatever the handler receives has come through the proxy,
// which passes the event on to its own handlers.
TEST_F(events, proxies_receive_events_with_themselves_in_place_of_the_source) {
    const auto source = make_api("<source>");
    const auto proxy = make_api("<proxy>");
    auto expired = make_api("<expired>");
    const auto handler = page("handler");
    const auto expired_handler = page("expired_handler");
    PF::JSObjectPtr h = handler, eh = expired_handler;
    proxy->registerEventMethod("ping", h);
    expired->registerEventMethod("ping", eh);
    source->registerProxy(PF::JSAPIImplWeakPtr(expired));
    source->registerProxy(PF::JSAPIImplWeakPtr(proxy));
    // Proxies are held weakly, so this releases the object. Its entry stays first in the
    // registration order, and firing has to pass over it to reach the live proxy.
    expired.reset();

    const PF::JSAPIPtr self = source;
    // The source sits at the top level, inside a list and inside a map. The replacement has to go
    // into nested containers too, and leave other values such as 1 and "x" as they are.
    source->FireEvent("ping", {self, VariantList{self, 1}, VariantMap{{"s", self}}, "x"});
    source->FireJSEvent("ping", VariantMap{{"who", self}}, VariantList{self});
    host->run_pending();
    const auto calls = handler->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(render(calls[0].args),
              "[weak:auto:<proxy>,[weak:auto:<proxy>,1],{s:weak:auto:<proxy>},\"x\"]");
    // In an event object the same replacement covers the caller's member, the argument list and
    // the target.
    const VariantMap event = calls[1].args.at(0).cast<VariantMap>();
    EXPECT_EQ(describe(event.at("who")), "weak:auto:<proxy>");
    EXPECT_EQ(describe(event.at("arguments")), "[weak:auto:<proxy>]");
    EXPECT_EQ(describe(event.at("target")), "weak:auto:<proxy>");
    EXPECT_EQ(calls_of(expired_handler), "");

    source->unregisterProxy(proxy);
    source->FireEvent("ping", {1});
    host->run_pending();
    // Still the two calls from before: once unregistered, the proxy passes nothing on.
    EXPECT_EQ(handler->calls().size(), 2u);
}

TEST_F(events, an_invalidated_object_fires_nothing) {
    const auto api = make_api();
    const auto handler = page("handler");
    PF::JSObjectPtr h = handler;
    api->registerEventMethod("ping", h);
    // The object has a registered handler and an attribute named after the event, so either way of
    // delivery would leave something in the queue if invalidate did not stop it.
    api->SetProperty("ping", h);
    api->invalidate();
    api->FireEvent("ping", {1});
    api->FireJSEvent("ping", VariantList{1});
    EXPECT_EQ(host->pending(), 0u);
}

TEST_F(events, a_page_function_in_the_attribute_named_after_the_event) {
    const auto api = make_api();
    const auto function = page("function");
    // No handler is registered: a page function stored under exactly the event's name is enough to
    // receive it.
    api->SetProperty("onping", PF::JSObjectPtr(function));
    api->FireEvent("onping", {1});
    api->FireJSEvent("onping", VariantList{2});
    host->run_pending();
    const auto calls = function->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(render(calls[0].args), "[1]");
    // FireEvent passes the arguments as they are, FireJSEvent passes one event object that holds
    // them in "arguments".
    EXPECT_EQ(describe(calls[1].args.at(0).cast<VariantMap>().at("arguments")), "[2]");
}

// A handler that cannot be reached any more does not keep the event from the others.
TEST_F(events, a_failing_handler_does_not_stop_delivery) {
    // Both ways of firing go through the same checks, so a failure has to be contained in each of
    // them.
    const struct {
        const char* road;
        std::function<void(const api_ptr&)> fire;
    } roads[] = {
        {"FireEvent", [](const api_ptr& api) { api->FireEvent("ping", {1}); }},
        {"FireJSEvent", [](const api_ptr& api) { api->FireJSEvent("ping", VariantList{1}); }},
    };
    for (const auto& r : roads) {
        const auto api = make_api();
        const auto healthy = page("healthy");
        const auto healthy_iface = page("healthy_iface");
        const auto healthy_attribute = page("healthy_attribute");
        PF::JSObjectPtr dead = orphan("dead"), live = healthy;
        // The dead handler is registered ahead of the healthy one, so a failure that ended the
        // loop would leave healthy without its call.
        api->registerEventMethod("ping", dead);
        api->registerEventMethod("ping", live);
        api->registerEventInterface(orphan("dead_iface"));
        api->registerEventInterface(healthy_iface);
        api->SetProperty("ping", PF::JSObjectPtr(healthy_attribute));

        EXPECT_NO_THROW(r.fire(api)) << r.road;
        host->run_pending();
        EXPECT_EQ(healthy->calls().size(), 1u) << r.road;
        EXPECT_EQ(healthy_iface->calls().size(), 1u) << r.road;
        EXPECT_EQ(healthy_attribute->calls().size(), 1u) << r.road;

        // the dead attribute handler is the last one: nothing after it, but it is logged too
        api->SetProperty("ping", orphan("dead_attribute"));
        EXPECT_NO_THROW(r.fire(api)) << r.road;
        host->run_pending();
        EXPECT_EQ(healthy->calls().size(), 2u) << r.road;
    }
    // Read after both roads have run, since one log file collects the failures of both.
    const std::string text = log_text();
    const std::string line =
        "Event \"ping\" not delivered to one of its handlers: Cannot invoke asynchronously";
    std::size_t lines = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++lines;
    }
    // per road: the dead handler and interface twice, the dead attribute handler once
    EXPECT_EQ(lines, 10u) << text;
    EXPECT_NE(text.find("ERROR"), std::string::npos) << text;
}

// Workers fire events while the main thread changes the handlers and runs the queue.
TEST_F(events, fired_from_worker_threads) {
    const auto api = make_api();
    const auto steady = page("steady");
    const auto coming_and_going = page("coming_and_going");
    PF::JSObjectPtr s = steady, c = coming_and_going;
    api->registerEventMethod("tick", s);

    const int workers = 4, per_worker = 200;
    std::atomic<int> done{0};
    std::vector<boost::thread> threads;
    for (int w = 0; w < workers; ++w) {
        // w is captured by value because the loop variable changes while the threads run.
        // Everything else is captured by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, w] {
            for (int i = 0; i < per_worker; ++i) {
                if (i % 2) {
                    api->FireEvent("tick", {w, i});
                } else {
                    api->FireJSEvent("tick", VariantList{w, i});
                }
            }
            ++done;
        });
    }
    // Round 0 removes a handler that was never added, which changes nothing. Later rounds add and
    // remove it in turn while the workers are firing.
    for (int round = 0; done < workers; ++round) {
        if (round % 2) {
            api->registerEventMethod("tick", c);
        } else {
            api->unregisterEventMethod("tick", c);
        }
        host->run_pending();
    }
    for (auto& t : threads) t.join();
    // Events may have been queued after the last round, so the queue is run once more after all
    // workers have finished.
    host->run_pending();
    // Steady stays registered throughout and must get all 4 * 200 = 800 events. How many the other
    // handler gets depends on timing, so that is not checked.
    EXPECT_EQ(steady->calls().size(), static_cast<std::size_t>(workers * per_worker));
}
