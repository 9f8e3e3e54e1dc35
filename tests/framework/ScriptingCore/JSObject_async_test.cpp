/*
 * Checks the asynchronous calls of a page object handle: InvokeAsync and SetPropertyAsync only
 * queue work on the host, and run_pending carries it out later. The handle does not keep its host
 * alive, so a call can be queued, refused with an exception because the host is gone, or dropped
 * by a host that takes no more calls. Reference counts show in each case that no handle is left
 * behind. The last test lets the host go while several threads are calling.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/thread/thread.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptingCore/JSObject.h"
#include "render.h"
#include "support/fake_host.h"

using PF::variant;
using PF::VariantList;
using namespace pf_test;
using tirov_test::fake_host;

namespace {

// How an asynchronous operation ended on the calling thread: "nothing" once queued.
template <class F>
std::string how(F f) {
    // The operation returns no value, so an empty variant stands in for its result and is rendered
    // as "nothing". An exception is rendered as its kind and text.
    return ended([&] {
        f();
        return variant();
    });
}

// The one error accepted from an asynchronous operation whose host no longer exists.
const std::string gone = "exception: Cannot invoke asynchronously";

}  // namespace

TEST(JSObject_async, InvokeAsync_runs_later_on_the_main_thread) {
    const auto host = fake_host::make();
    const auto function = fake_page_object::make("f", host);
    VariantList args{1, "two"};
    function->InvokeAsync("", args);
    function->InvokeAsync("method", {3});
    // Changed after queuing but before the queue runs: the call must still deliver [1,"two"]
    // without the 4.
    args.push_back(4);                       // the call has its own copy
    EXPECT_TRUE(function->calls().empty());  // never inside the call, also on the main thread
    EXPECT_EQ(host->pending(), 2u);

    host->run_pending();
    const auto calls = function->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method + render(calls[0].args), "[1,\"two\"]");
    EXPECT_EQ(calls[1].method + render(calls[1].args), "method[3]");
    for (const auto& c : host->page_calls()) EXPECT_EQ(c.delay, 0);
}

// The caller may let go of a handle right after an asynchronous call, so the queued work has to
// own it until it has run.
TEST(JSObject_async, a_queued_call_keeps_its_handle_alive) {
    const auto host = fake_host::make();
    auto function = fake_page_object::make("f", host);
    const boost::weak_ptr<fake_page_object> weak = function;
    function->InvokeAsync("", {1});
    function->SetPropertyAsync("p", 2);
    function.reset();
    EXPECT_FALSE(weak.expired());
    host->run_pending();
    const auto calls = host->page_calls();
    // Two operations were queued but only one is a page call; setting a property is not recorded
    // as one.
    ASSERT_EQ(calls.size(), 1u);
    // The local handle was reset, so the object is recovered from the host's record to look at its
    // property.
    const auto page = boost::static_pointer_cast<fake_page_object>(calls[0].func);
    EXPECT_EQ(describe(page->GetProperty("p")), "2");
}

TEST(JSObject_async, SetPropertyAsync_sets_later) {
    const auto host = fake_host::make();
    const auto object = fake_page_object::make("o", host);
    object->SetPropertyAsync("p", "v");
    // The property must still be empty here, before the queue has run.
    EXPECT_TRUE(object->GetProperty("p").empty());
    host->run_pending();
    EXPECT_EQ(describe(object->GetProperty("p")), "\"v\"");
}

TEST(JSObject_async, a_gone_host_refuses_and_queues_nothing) {
    auto host = fake_host::make();
    const auto function = fake_page_object::make("f", host);
    // Releases the host before anything is queued. Both kinds of asynchronous call must then throw
    // in the caller.
    host.reset();
    EXPECT_THROW(function->InvokeAsync("", {1}), std::runtime_error);
    EXPECT_EQ(how([&] { function->InvokeAsync("", {1}); }), gone);
    EXPECT_EQ(how([&] { function->SetPropertyAsync("p", 1); }), gone);
    // Only the local handle remains: a refused call must not keep a reference to the object.
    EXPECT_EQ(function.use_count(), 1);
    EXPECT_TRUE(function->calls().empty());
}

TEST(JSObject_async, a_refused_call_is_dropped_at_once) {
    const auto host = fake_host::make();
    const auto function = fake_page_object::make("f", host);
    // The host is still alive but turns calls down. Unlike a host that is gone, this is not
    // reported to the caller, so the result is "nothing".
    host->refuse_calls();
    EXPECT_EQ(how([&] { function->InvokeAsync("", {1}); }), "nothing");
    EXPECT_EQ(function.use_count(), 1);  // the handle is released before the call returns
    EXPECT_EQ(host->pending(), 0u);
}

TEST(JSObject_async, a_call_whose_instance_goes_first_reaches_no_page) {
    auto host = fake_host::make();
    const auto function = fake_page_object::make("f", host);
    function->InvokeAsync("", {1});
    host.reset();  // the host runs what is left; the calls find it gone
    EXPECT_TRUE(function->calls().empty());
    // The call was queued and never reached the page, yet its reference to the handle must have
    // been released along with the host.
    EXPECT_EQ(function.use_count(), 1);
}

// A handle to a page object shares its interface with scriptable objects, but zone changes have no
// effect on it and event registration is refused.
TEST(JSObject_async, a_handle_has_no_zones_and_no_events) {
    const auto host = fake_host::make();
    const auto object = fake_page_object::make("o", host);
    // Accepted without an error, and both the current and the default zone stay 0.
    object->pushZone(3);
    EXPECT_EQ(object->getZone(), 0);
    EXPECT_EQ(object->getDefaultZone(), 0);
    PF::JSObjectPtr handler = fake_page_object::make("h", host);
    const std::string refused = "script_error: Not implemented";
    EXPECT_EQ(ended([&] {
                  object->registerEventMethod("e", handler);
                  return variant();
              }),
              refused);
    // The wide-string overloads have to refuse in the same way as the narrow one.
    EXPECT_EQ(ended([&] {
                  object->registerEventMethod(std::wstring(L"e"), handler);
                  return variant();
              }),
              refused);
    EXPECT_EQ(ended([&] {
                  object->unregisterEventMethod(std::wstring(L"e"), handler);
                  return variant();
              }),
              refused);
    EXPECT_EQ(ended([&] {
                  object->registerEventInterface(handler);
                  return variant();
              }),
              refused);
    // Asking for a method object gives null instead of an exception.
    EXPECT_FALSE(object->GetMethodObject("e"));
}

// Workers call while the instance goes away: each call is queued or refused with the
// documented error, never anything else.
TEST(JSObject_async, the_host_goes_while_workers_call) {
    // How the threads interleave differs from run to run, so the race is repeated to cover more
    // orders of events.
    for (int round = 0; round < 20; ++round) {
        auto host = fake_host::make();
        const auto function = fake_page_object::make("f", host);
        std::atomic<int> queued{0}, refused{0}, other{0};
        // Holds the workers back until all have been created, so that their calls overlap with the
        // host going away.
        std::atomic<bool> go{false};
        std::vector<boost::thread> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([&] {
                while (!go) boost::this_thread::yield();
                for (int i = 0; i < 100; ++i) {
                    const std::string result = how([&] { function->InvokeAsync("", {i}); });
                    if (result == "nothing") {
                        ++queued;
                    } else if (result == gone) {
                        ++refused;
                    } else {
                        // Counted here and checked after the join, so that the test fails in one
                        // place for all the workers.
                        ++other;
                    }
                }
            });
        }
        go = true;
        host->run_pending();
        // Workers may be in the middle of a call at this point. From here on their calls should be
        // refused.
        host.reset();
        for (auto& t : workers) t.join();
        EXPECT_EQ(other, 0);
        // 4 workers * 100 calls: each must have ended in one of the two accepted ways. How the 400
        // split depends on timing.
        EXPECT_EQ(queued + refused, 400);
        // The workers captured the handle by reference and have been joined, so a count above 1
        // would mean that a queued call was never released.
        EXPECT_EQ(function.use_count(), 1);
    }
}
