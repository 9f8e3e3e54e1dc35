/*
 * Puts handles on page objects through their operations on the browser's main thread and on a
 * worker, and expects the same text from both. The fixture builds one page object, keeps a handle
 * to it in `o`, and offers on_worker, which pumps the page's loop while the worker runs and then
 * brings its result or exception back. The later tests swap one entry of the browser's function
 * table, put a handle over a scriptable object of the module, drop a handle in the middle of its
 * own call, and let a handle outlive its host.
 */
#include "NpapiCore/NPObjectAPI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <boost/thread/thread.hpp>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "NpapiCore/NPJavascriptObject.h"
#include "bridge_api.h"
#include "bridge_fixture.h"
#include "runloop/run_loop.h"

namespace bridge_test {
namespace {

using PF::JSObjectPtr;
using PF::variant;
using PF::VariantList;
using PF::Npapi::NPObjectAPI;

// The base class is complete before this constructor's body runs, so evaluate and host() already
// work there.
class page_object_handle : public bridge_fixture {
protected:
    page_object_handle() {
        // The tables below rely on exactly these five members: a plain value, a function, an
        // integer key, a negative key that page script holds as text, and a constructor.
        evaluate(
            "window.o = {a: 1, f: function(x) { return x * 2; }, 2: 'two', '-1': 'minus',"
            "            C: function(v) { this.v = v; }};");
        o = handle("o");
    }
    void TearDown() override {
        // A member lives until the fixture's destructor, which runs after TearDown; without this
        // line the handle would still be held while the base class takes its part down.
        o.reset();
        bridge_fixture::TearDown();
    }

    // Goes through a property of the page's window, so a global set by evaluate can be fetched by
    // its name.
    JSObjectPtr handle(const std::string& name) const {
        return host()->windowObject()->GetProperty(name).convert_cast<JSObjectPtr>();
    }

    // Runs `work` on a thread of its own while this thread, the browser's main thread, runs
    // its loop; what it returns or throws.
    std::string on_worker(const std::function<std::string()>& work) {
        // The worker writes `result` and `error` before it sets `done`, and this thread reads them
        // only after the join, so neither needs a lock.
        std::string result;
        std::exception_ptr error;
        std::atomic<bool> done{false};
        boost::thread worker([&] {
            // An exception that left the thread's function would end the process, so whatever
            // `work` throws is stored and thrown again on the calling thread.
            try {
                result = work();
            } catch (...) {
                error = std::current_exception();
            }
            // Set before the empty task is posted: the other way round the loop could wake, still
            // read false and go back to waiting.
            done = true;
            tirov::platform::run_loop::post([] {});  // wakes the loop to see it
        });
        // The loop has to turn before the join. A call that hands its work to the main thread
        // would wait for ever if this thread were already blocked in join.
        page().pump_until([&] { return done.load(); });
        worker.join();
        if (error) std::rethrow_exception(error);
        return result;
    }

    JSObjectPtr o;
};

// Empty values and booleans are spelled out before the general conversion, so the tables can
// expect "undefined", "true" and "false" in plain text.
std::string text_of(const variant& value) {
    if (value.empty()) return "undefined";
    if (value.is_of_type<bool>()) return value.cast<bool>() ? "true" : "false";
    return value.convert_cast<std::string>();
}

// The comma depends on `out` having text already: "a" and "b" give "a,b", and an empty list gives
// an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ",") + name;
    return out;
}

TEST_F(page_object_handle, answers_the_same_from_any_thread) {
    struct operation {
        const char* name;
        std::function<std::string(const JSObjectPtr&)> run;
        const char* expected;
    };
    // Rows run in this order on the same `o`. The member list and the count of 5 hold because the
    // rows that set a property also remove it.
    const operation operations[] = {
        {"GetProperty", [](const JSObjectPtr& h) { return text_of(h->GetProperty("a")); }, "1"},
        {"GetProperty(index)", [](const JSObjectPtr& h) { return text_of(h->GetProperty(2)); },
         "two"},
        {"GetProperty(-1)", [](const JSObjectPtr& h) { return text_of(h->GetProperty(-1)); },
         "minus"},
        {"HasProperty", [](const JSObjectPtr& h) { return text_of(h->HasProperty("a")); }, "true"},
        {"HasProperty(index)",
         [](const JSObjectPtr& h) {
             // Index 2 exists and index 5 does not, so the two answers join to "truefalse".
             return text_of(h->HasProperty(2)) + text_of(h->HasProperty(5));
         },
         "truefalse"},
        {"HasMethod",
         [](const JSObjectPtr& h) {
             // `a` exists but holds a number, so it is a property and not a method.
             return text_of(h->HasMethod("f")) + text_of(h->HasMethod("a"));
         },
         "truefalse"},
        {"Invoke", [](const JSObjectPtr& h) { return text_of(h->Invoke("f", VariantList{21})); },
         "42"},
        {"getMemberNames",
         [](const JSObjectPtr& h) {
             // The list starts with one entry to show that getMemberNames appends. Page script
             // enumerates integer keys first and the others in the order they were made, so 2
             // comes before a, while '-1' is no array index and keeps its place after f.
             std::vector<std::string> names{"kept"};
             h->getMemberNames(names);
             return joined(names);
         },
         "kept,2,a,f,-1,C"},
        {"getMemberCount", [](const JSObjectPtr& h) { return std::to_string(h->getMemberCount()); },
         "5"},
        {"SetProperty and RemoveProperty",
         [](const JSObjectPtr& h) {
             // The list becomes a page array on the way in and is read back as a list, whose first
             // element is the 5.
             h->SetProperty("b", VariantList{5});
             const std::string set = text_of(h->GetProperty("b").convert_cast<VariantList>()[0]);
             h->RemoveProperty("b");
             return set + text_of(h->HasProperty("b"));
         },
         "5false"},
        {"SetProperty(index)",
         [](const JSObjectPtr& h) {
             // Written by index and read by name: 7 and "7" are one property to page script.
             h->SetProperty(7, std::string("seven"));
             const std::string set = text_of(h->GetProperty("7"));
             h->RemoveProperty(7);
             return set + text_of(h->HasProperty(7));
         },
         "sevenfalse"},
        {"Invoke of the function itself",
         [](const JSObjectPtr& h) {
             // With an empty method name the handle's own object is called, here as f(4).
             const auto f = h->GetProperty("f").convert_cast<JSObjectPtr>();
             return text_of(f->Invoke("", VariantList{4}));
         },
         "8"},
        {"Construct",
         [](const JSObjectPtr& h) {
             // Works as `new C(9)` does in the page: the constructor stores its argument in `v` of
             // the new object, and that is read back through a second handle.
             const auto c = h->GetProperty("C").convert_cast<JSObjectPtr>();
             return text_of(
                 c->Construct(VariantList{9}).convert_cast<JSObjectPtr>()->GetProperty("v"));
         },
         "9"},
    };
    for (const operation& op : operations) {
        EXPECT_EQ(op.run(o), op.expected) << op.name << " on the main thread";
        EXPECT_EQ(on_worker([&] { return op.run(o); }), op.expected) << op.name << " on a worker";
    }
}

TEST_F(page_object_handle, a_failure_on_the_main_thread_reaches_the_worker) {
    // The exception is caught inside the lambda, so in the worker run it is caught on the worker
    // itself. That shows the handle carries the failure across threads, without help from the
    // rethrow in on_worker.
    const auto failing = [this] {
        try {
            o->Invoke("nothing", VariantList());
        } catch (const PF::script_error& e) {
            return std::string("script_error ") + e.what();
        }
        return std::string("no error");
    };
    EXPECT_EQ(failing(), "script_error nothing");
    EXPECT_EQ(on_worker(failing), "script_error nothing");
    try {
        o->Construct(VariantList());  // a plain object constructs nothing
        ADD_FAILURE() << "constructed";
    } catch (const PF::script_error& e) {
        EXPECT_STREQ(e.what(), "constructor");
    }
}

// The browser's property read, failing for one name.
NPN_GetPropertyProcPtr g_get_property = nullptr;
// A table entry is a plain function pointer and can't capture anything, so the original entry and
// the failing name are globals, set before a host gets the altered table.
NPIdentifier g_failing_name = nullptr;
bool get_property_failing_one(NPP npp, NPObject* object, NPIdentifier name, NPVariant* result) {
    // For the failing name the && stops early: the browser is not asked and `result` stays
    // unwritten.
    return name != g_failing_name && g_get_property(npp, object, name, result);
}

TEST_F(page_object_handle, a_failed_browser_read_names_the_property) {
    // A copy, so that the page's own table keeps its entry.
    NPNetscapeFuncs table = page().browser();
    g_get_property = table.getproperty;
    g_failing_name = id("x");
    table.getproperty = get_property_failing_one;
    const auto other = other_host(table);
    try {
        other->windowObject()->GetProperty("x");
        ADD_FAILURE() << "read";
    } catch (const PF::script_error& e) {
        EXPECT_STREQ(e.what(), "x");
    }
    other->shutdown();
}

TEST_F(page_object_handle, calls_event_handlers_later_from_any_thread) {
    evaluate(
        "window.calls = [];"
        "window.fn = function(v) { calls.push('fn ' + v + ' ' + (this === window)); };"
        "window.obj = {onping: function(v) { calls.push('obj ' + v + ' ' + (this === obj)); }};");
    // A direct handler is called itself, with the window as `this`; on an interface object the
    // member named after the event is called, with that object as `this`. Each records what it saw
    // in `calls`.
    const std::vector<JSObjectPtr> direct{handle("fn")};
    const std::vector<JSObjectPtr> interfaces{handle("obj")};
    const JSObjectPtr calls = handle("calls");
    const auto count = [&] { return calls->GetProperty("length").convert_cast<int>(); };

    o->callMultipleFunctions("onping", VariantList{7}, direct, interfaces);
    EXPECT_EQ(count(), 0);  // through the page's timers, never inside the call
    ASSERT_TRUE(page().pump_until([&] { return count() == 2; }));

    // No count is checked straight after this call, because on_worker pumps the loop and the
    // handlers may have run by the time it returns.
    EXPECT_EQ(on_worker([&] {
                  o->callMultipleFunctions("onping", VariantList{8}, direct, interfaces);
                  return std::string("returned");
              }),
              "returned");
    ASSERT_TRUE(page().pump_until([&] { return count() == 4; }));
    std::vector<std::string> seen;
    PF::JSObject::GetArrayValues(calls, seen);
    // Direct handlers come before interface objects, and the first event before the second.
    EXPECT_EQ(joined(seen), "fn 7 true,obj 7 true,fn 8 true,obj 8 true");
}

TEST_F(page_object_handle, over_an_own_object_calls_the_scriptable_object_directly) {
    bridge_api::ptr api = bridge_api::make();
    NPObject* visible = PF::Npapi::NPJavascriptObject::NewObject(host(), api, false);
    const auto own = boost::make_shared<NPObjectAPI>(visible, host());
    host()->ReleaseObject(visible);  // the handle holds its own reference
    EXPECT_EQ(own->getJSAPI(), PF::JSAPIPtr(api));
    EXPECT_EQ(text_of(own->Invoke("add", VariantList{1, 2})), "3");
    EXPECT_EQ(on_worker([&] { return text_of(own->Invoke("add", VariantList{2, 2})); }), "4");
    EXPECT_EQ(text_of(own->GetProperty(7)), "undefined");  // by index, on the calling thread

    // This was the last strong reference, as the page-visible object was made without one. From
    // here the handle answers with neutral values and does not throw.
    api.reset();
    EXPECT_EQ(text_of(own->Invoke("add", VariantList{1, 2})), "false");
    EXPECT_FALSE(own->HasMethod("add"));
    EXPECT_EQ(text_of(own->GetProperty("label")), "false");
    EXPECT_EQ(own->getMemberCount(), 0u);
}

// Converting a call's arguments may run page script (a list becomes a page array through the
// page's own Array), which may let go of the handle: the call still reaches the page object.
TEST_F(page_object_handle, a_handle_dropped_while_its_arguments_convert_finishes_the_call) {
    // The hook lets go of the fixture's `o`, the only strong reference to the handle under test.
    const auto hooks = boost::make_shared<hook_api>([this] { o.reset(); });
    host()->windowObject()->SetProperty("hooks", PF::JSAPIPtr(hooks));
    // The original Array is kept under another name so that the replacement can still return a
    // true array and the page can be put back afterwards.
    evaluate(
        "window.PlainArray = Array;"
        "window.Array = function() { hooks.run(); return new PlainArray(); };");
    const boost::weak_ptr<PF::JSAPI> watched = o;
    // Called through a plain reference, because a second JSObjectPtr here would keep the handle
    // alive and nothing would be tested.
    PF::JSObject& raw = *o;
    // The outer list holds the arguments and the inner one is the single argument. Converting it
    // runs the replaced Array, which runs the hook, which drops the handle before `f` has been
    // called.
    const variant answer = raw.Invoke("f", VariantList{variant(VariantList{21})});
    evaluate("window.Array = PlainArray; delete window.hooks;");
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(text_of(answer), "42");  // [21] * 2: the page got the array
}

TEST_F(page_object_handle, once_its_host_has_gone_answers_neutral_values_and_still_releases) {
    NPObject* window = host()->windowObject()->getNPObject();
    const uint32_t before = references(window);
    for (const bool released_on_worker : {false, true}) {
        auto other = other_host(page().browser());
        JSObjectPtr orphan = boost::make_shared<NPObjectAPI>(window, other);
        other->shutdown();
        other.reset();
        EXPECT_FALSE(orphan->isValid());
        EXPECT_FALSE(orphan->HasMethod("f"));
        EXPECT_FALSE(orphan->HasProperty(0));
        EXPECT_EQ(orphan->getMemberCount(), 0u);
        EXPECT_TRUE(orphan->GetProperty("a").empty());
        EXPECT_EQ(text_of(orphan->Invoke("f", VariantList())), "false");
        EXPECT_EQ(orphan->getEventContext(), nullptr);
        EXPECT_THROW(orphan->callMultipleFunctions("onping", VariantList(), {}, {}),
                     PF::script_error);
        // The handle was made directly, not by the host's getVariant, and still holds its
        // reference after the shutdown.
        EXPECT_EQ(references(window), before + 1);
        if (released_on_worker) {
            // Moved into the lambda, so the worker has the last reference and the handle ends
            // there. The count may drop only once the main thread's loop has turned, hence the
            // pumping.
            boost::thread worker([moved = std::move(orphan)]() mutable { moved.reset(); });
            worker.join();
            EXPECT_TRUE(page().pump_until([&] { return references(window) == before; }));
        } else {
            orphan.reset();
        }
        EXPECT_EQ(references(window), before) << released_on_worker;
    }
}

}  // namespace
}  // namespace bridge_test
