/*
 * Checks function objects, which stand for one named method of a scriptable object in a given
 * zone. A call goes in through "", "call" or "apply", has its arguments unpacked, and reaches the
 * method on the target while the target is switched to the function's zone. The function holds its
 * target weakly, so the tests also cover a target that has gone and a function that goes during
 * its own call. After calls that succeed or fail, a second thread checks that the target was left
 * unlocked and in its default zone.
 */
#include "ScriptingCore/JSFunction.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <functional>
#include <future>
#include <string>
#include <typeinfo>
#include <utility>

#include "ScriptingCore/scoped_zonelock.h"
#include "render.h"
#include "support/test_api.h"

using PF::variant;
using PF::VariantList;
using namespace pf_test;

namespace {

// A scriptable object with "args", which answers its argument list, and "zone", registered in
// zone 2, which answers the zone it ran in.
tirov_test::test_api::ptr make_target() {
    const auto api = tirov_test::test_api::make();
    api->registerMethod("args", [](const VariantList& args) { return variant(args); });
    // A raw pointer, because the lambda is stored in the object itself: a shared pointer here
    // would keep the object alive forever.
    PF::JSAPI* raw = api.get();
    // Lasts until the function returns, so only "zone" is registered in zone 2 and the caller gets
    // the object back in its default zone.
    PF::scoped_zonelock zone(api, 2);
    api->registerMethod("zone", [raw](const VariantList&) { return variant(raw->getZone()); });
    return api;
}

// The caller must keep the target alive, as the function object will not.
PF::JSAPIPtr function_of(const PF::JSAPIPtr& target, const std::string& name, int zone = 0) {
    return boost::make_shared<PF::JSFunction>(PF::JSAPIWeakPtr(target), name, zone);
}

// Nothing of the target is left locked and its zone is back to the default.
void expect_released(const PF::JSAPIPtr& target, const std::string& what) {
    // Uses a second thread because the calling thread could enter a lock it still holds, and a
    // leftover lock would go unnoticed.
    auto call = std::async(std::launch::async, [target] { return target->Invoke("toString", {}); });
    EXPECT_EQ(call.wait_for(std::chrono::seconds(5)), std::future_status::ready) << what;
    EXPECT_EQ(target->getZone(), 0) << what;
}

}  // namespace

// "call" drops its first argument, the page's "this", and passes on the rest. "apply" drops it too
// and spreads the list that follows. A missing or null list counts as no arguments.
TEST(JSFunction, direct_call_and_apply_reach_the_method) {
    const auto target = make_target();
    const PF::JSAPIPtr args = function_of(target, "args");
    const auto array = fake_page_object::array("arr", {"p", 2});
    const struct {
        // The member invoked on the function object. An empty name calls the function directly,
        // with no "this" to drop.
        const char* how;
        VariantList args;
        std::string result;
    } cases[] = {
        {"", {"a", "b"}, "[\"a\",\"b\"]"},
        {"call", {"this", "a", "b"}, "[\"a\",\"b\"]"},
        {"call", {"this"}, "[]"},
        {"call", {}, "[]"},
        {"apply", {"this", VariantList{"a", "b"}}, "[\"a\",\"b\"]"},
        {"apply", {"this", array}, "[\"p\",2]"},  // a page array, element by element
        {"apply", {"this"}, "[]"},
        {"apply", {"this", PF::variant_detail::null()}, "[]"},
        {"toString", {}, "\"args()\""},  // the function's own members
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ended([&] { return args->Invoke(c.how, c.args); }), c.result)
            << '"' << c.how << "\" with " << render(c.args);
    }
    EXPECT_EQ(describe(args->GetProperty("value")), "\"args()\"");
}

TEST(JSFunction, members_of_a_function_object) {
    const auto target = make_target();
    const PF::JSAPIPtr f = function_of(target, "args");
    for (const char* name : {"", "call", "apply", "toString"}) {
        EXPECT_TRUE(f->HasMethod(name)) << name;
        EXPECT_FALSE(f->HasMethodObject(name)) << name;
    }
    EXPECT_FALSE(f->HasProperty("call"));
    EXPECT_FALSE(f->HasProperty("apply"));
    EXPECT_TRUE(f->HasProperty("width"));             // nothing is reserved on a function object
    EXPECT_TRUE(f->GetProperty("toString").empty());  // no function objects of its own
}

// The method is registered in zone 2, so a function made for zone 0 must fail as if it did not
// exist, and one made for zone 2 must find it.
TEST(JSFunction, runs_the_method_in_its_own_zone) {
    const auto target = make_target();
    EXPECT_EQ(ended([&] { return function_of(target, "zone")->Invoke("", {}); }),
              "invalid_member: The specified member does not exist: zone");
    // The failed call is checked as well: the zone has to be restored on the error path too.
    expect_released(target, "zone 0");
    EXPECT_EQ(describe(function_of(target, "zone", 2)->Invoke("", {})), "2");
    expect_released(target, "zone 2");
    {
        PF::scoped_zonelock zone(target, 2);
        EXPECT_EQ(render(target->GetMethodObject("zone")), "auto:zone()");
        const PF::JSAPIPtr f = target->GetMethodObject("zone");
        // A function object fetched from the target takes on the zone that was current at that
        // moment, here 2 rather than the default 0.
        EXPECT_EQ(f->getZone(), 2);
    }
}

TEST(JSFunction, failures_reach_the_caller_and_leave_nothing_locked) {
    const auto target = make_target();
    const auto failing = fake_page_object::array("arr", {1, 2});
    // Element 0 can be read and element 1 fails, so the error comes in the middle of unpacking,
    // before the method is called.
    failing->failing_index = 1;
    const struct {
        const char* case_name;
        const char* method;
        const char* how;
        VariantList args;
        std::string result;
    } cases[] = {
        // "apply" with something that is no list fails as a member call's conversion does
        {"apply of a number",
         "args",
         "apply",
         {"this", 5},
         "invalid_arguments: Could not convert from int to boost::shared_ptr<PF::JSObject>"},
        {"apply of a text",
         "args",
         "apply",
         {"this", "a,b"},
         "invalid_arguments: Could not convert from std::string to "
         "boost::shared_ptr<PF::JSObject>"},
        // a page failure while reading the array keeps its own text
        {"page failure",
         "args",
         "apply",
         {"this", failing},
         "script_error: The specified member does not exist: 1"},
        {"runtime error",
         "fail",
         "apply",
         {"this", VariantList{"runtime"}},
         "exception: runtime failure"},
        {"script error", "fail", "call", {"this", "script"}, "script_error: script failure"},
        {"conversion in the method",
         "fail",
         "",
         {"cast"},
         "invalid_arguments: Could not convert from int to std::string"},
        {"argument count",
         "count",
         "apply",
         {"this", VariantList{1, "a", 3}},
         "invalid_arguments: Too many arguments, expected 2."},
    };
    for (const auto& c : cases) {
        // The function runs in zone 1 while the target's default is 0, so a zone left behind by a
        // failure would show up in expect_released.
        EXPECT_EQ(ended([&] { return function_of(target, c.method, 1)->Invoke(c.how, c.args); }),
                  c.result)
            << c.case_name;
        expect_released(target, c.case_name);
    }
}

TEST(JSFunction, a_released_target_is_an_invalid_object) {
    auto target = make_target();
    const PF::JSAPIPtr f = function_of(target, "args");
    // Drops the only strong reference to the target. Calls that need it now fail, while toString
    // below still works from the function's own name.
    target.reset();
    for (const char* how : {"", "call", "apply"}) {
        EXPECT_EQ(ended([&] {
                      return f->Invoke(how, {"this", VariantList()});
                  }),
                  "script_error: Invalid JSAPI object")
            << how;
    }
    EXPECT_EQ(describe(f->Invoke("toString", {})), "\"args()\"");
}

// apply reads a page array, which runs page script; that script may let go of the function
// object itself. The call still reaches the method.
TEST(JSFunction, apply_outlives_the_function_dropped_while_the_array_is_read) {
    // A page array whose length getter drops the function.
    class dropping_array : public fake_page_object {
    public:
        explicit dropping_array(std::function<void()> drop)
            : fake_page_object("arr"), m_drop(std::move(drop)) {
            set("length", 1);
            SetProperty(0, "a");
        }
        using fake_page_object::GetProperty;
        PF::variant GetProperty(const std::string& name) override {
            // Runs the callback at the first read by name only. The member is emptied before the
            // call, so later reads do not drop again.
            if (m_drop) std::exchange(m_drop, nullptr)();
            return fake_page_object::GetProperty(name);
        }

    private:
        std::function<void()> m_drop;
    };
    const auto target = make_target();
    PF::JSAPIPtr function = function_of(target, "args");
    // Watches the function without owning it, to prove below that it really was destroyed.
    const boost::weak_ptr<PF::JSAPI> watched = function;
    // The call goes through a plain reference so that function stays the only owner in the test,
    // and resetting it inside the call gives up the last outside reference.
    PF::JSAPI& raw = *function;
    const auto array = boost::make_shared<dropping_array>([&function] { function.reset(); });
    EXPECT_EQ(ended([&] {
                  return raw.Invoke("apply", {"this", PF::JSObjectPtr(array)});
              }),
              "[\"a\"]");
    // Gone once the call has returned: whatever kept the function alive during apply must not hold
    // on to it afterwards.
    EXPECT_TRUE(watched.expired());
    expect_released(target, "after the dropped function");
}

TEST(JSFunction, wide_name) {
    const auto target = make_target();
    // A wide name must reach the same method as the narrow one.
    const auto f =
        boost::make_shared<PF::JSFunction>(PF::JSAPIWeakPtr(target), std::wstring(L"args"), 0);
    EXPECT_EQ(describe(f->Invoke("", {1})), "[1]");
    EXPECT_EQ(f->ToString(), "args()");
}
