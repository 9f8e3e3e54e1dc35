/*
 * Runs a scriptable object through its member calls (invoke, read, write, remove, list) and
 * compares the outcome with expected text. Results are rendered by describe(), while a call
 * expected to fail is wrapped in ended(), whose text joins a kind of error and its message. Tests
 * start either from a bare object made with a description string or from test_api, which brings
 * its own methods and properties. Much of the checking concerns what is shared between calls: the
 * table of names, the current zone set by a scoped lock, and the lifetime of the object and its
 * functors.
 */
#include "ScriptingCore/JSAPIAuto.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <functional>
#include <future>
#include <string>
#include <typeinfo>
#include <vector>

#include "ScriptingCore/JSFunction.h"
#include "ScriptingCore/scoped_zonelock.h"
#include "render.h"
#include "support/test_api.h"

using PF::variant;
using PF::VariantList;
using namespace pf_test;

namespace {

// Joins the names in the order getMemberNames gives them, without sorting, so the expected strings
// in the tests pin down that order too.
std::string names_of(const PF::JSAPIPtr& api) {
    std::vector<std::string> names;
    api->getMemberNames(names);
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ",") + name;
    return out;
}

// Prefix for a refused name; each test appends the name it used, so the error must quote that name
// exactly, as in "4" for index 4.
const std::string no_member = "invalid_member: The specified member does not exist: ";
const std::string invalidated = "object_invalidated: This object is no longer valid";

// A method that answers the zone it ran in.
PF::CallMethodFunctor zone_of(const PF::JSAPIPtr& api) {
    // The functor is stored inside the object it asks, so it holds a raw pointer: a shared one
    // would form a cycle and keep the object alive for good. The zone is read when the method is
    // called, not when it is registered.
    PF::JSAPI* raw = api.get();
    return [raw](const VariantList&) { return variant(raw->getZone()); };
}

// Whether another thread gets through a member call within a few seconds: nothing of the
// object is left locked by this one.
bool reachable_from_another_thread(const PF::JSAPIPtr& api) {
    // The async policy forces a second thread, since a deferred task would never report ready
    // here. The lambda copies the shared pointer, so the object stays alive for that thread. The
    // future also waits for its task when it is destroyed, so this function returns only after the
    // call has ended.
    auto call = std::async(std::launch::async, [api] { return api->Invoke("toString", {}); });
    return call.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

}  // namespace

TEST(JSAPIAuto, fresh_object_has_the_built_in_members) {
    const auto api = boost::make_shared<PF::JSAPIAuto>("<desc>");
    EXPECT_EQ(names_of(api), "getAttribute,setAttribute,toString,valid,value");
    EXPECT_EQ(api->getMemberCount(), 5u);
    EXPECT_EQ(describe(api->Invoke("toString", {})), "\"<desc>\"");
    EXPECT_EQ(describe(api->GetProperty("value")), "\"<desc>\"");
    EXPECT_EQ(describe(api->GetProperty("valid")), "true");
    // read-only built-ins accept writes and keep their value
    api->SetProperty("value", 5);
    api->SetProperty("valid", false);
    EXPECT_EQ(describe(api->GetProperty("value")), "\"<desc>\"");
    EXPECT_EQ(describe(api->GetProperty("valid")), "true");
    EXPECT_EQ(names_of(api), "getAttribute,setAttribute,toString,valid,value");
    // An object without a constructor refuses as if a member named "constructor" were missing.
    EXPECT_EQ(ended([&] { return api->Construct({}); }), no_member + "constructor");
}

TEST(JSAPIAuto, dynamic_attributes) {
    const auto api = boost::make_shared<PF::JSAPIAuto>("<desc>");
    // Reading an unknown name gives an empty value rather than an error, and does not add the
    // name: it is listed only after the write below.
    EXPECT_TRUE(api->GetProperty("unknown").empty());
    EXPECT_TRUE(api->HasProperty("unknown"));
    EXPECT_FALSE(api->HasProperty("width"));    // reserved
    EXPECT_TRUE(api->HasProperty("toString"));  // a method, read as a function object
    api->SetProperty("unknown", 5);
    EXPECT_EQ(names_of(api), "getAttribute,setAttribute,toString,unknown,valid,value");
    EXPECT_EQ(describe(api->GetProperty("unknown")), "5");
    EXPECT_EQ(describe(api->Invoke("getAttribute", {"unknown"})), "5");

    // The script-side setAttribute and a plain property read work on the same attributes, so a
    // value stored one way is visible the other way.
    api->Invoke("setAttribute", {"other", "x"});
    EXPECT_EQ(describe(api->GetProperty("other")), "\"x\"");
    api->RemoveProperty("other");  // property removal is off: nothing happens
    EXPECT_EQ(describe(api->GetProperty("other")), "\"x\"");
    // Only a name that exists is passed over quietly; one that was never set is refused. The
    // lambda returns an empty variant because removal itself returns nothing.
    EXPECT_EQ(ended([&] {
                  api->RemoveProperty("never");
                  return variant();
              }),
              no_member + "never");

    // The last argument makes the attribute read-only. That stops setAttribute and
    // unregisterAttribute, but not SetProperty.
    api->registerAttribute("fixed", 1, true);
    EXPECT_EQ(ended([&] {
                  return api->Invoke("setAttribute", {"fixed", 2});
              }),
              "script_error: Cannot set read-only property fixed");
    EXPECT_EQ(ended([&] {
                  api->unregisterAttribute("fixed");
                  return variant();
              }),
              "script_error: Cannot remove read-only property fixed");
    api->SetProperty("fixed", 3);  // a page write replaces it and makes it writable
    api->Invoke("setAttribute", {"fixed", 4});
    // The 4 shows that setAttribute went through after the page write of 3; had the read-only mark
    // survived, it would have thrown as before.
    EXPECT_EQ(describe(api->GetProperty("fixed")), "4");
    api->unregisterAttribute("fixed");
    EXPECT_TRUE(api->GetProperty("fixed").empty());
}

TEST(JSAPIAuto, index_properties_are_attributes_named_by_the_number) {
    const auto api = boost::make_shared<PF::JSAPIAuto>("<desc>");
    // True before anything is stored at 3, just as for an unknown name.
    EXPECT_TRUE(api->HasProperty(3));
    api->SetProperty(3, "three");
    api->SetProperty(-1, "minus one");
    EXPECT_EQ(describe(api->GetProperty(3)), "\"three\"");
    // Written as the integer -1 and read back as the string "-1": both reach one attribute.
    EXPECT_EQ(describe(api->GetProperty("-1")), "\"minus one\"");
    EXPECT_TRUE(api->GetProperty(4).empty());
    // Removal by index really removes the attribute, unlike removal by name, which leaves it in
    // place.
    api->RemoveProperty(3);
    EXPECT_TRUE(api->GetProperty(3).empty());
    EXPECT_EQ(ended([&] {
                  api->RemoveProperty(4);
                  return variant();
              }),
              no_member + "4");
}

TEST(JSAPIAuto, unknown_members_and_failures_of_methods) {
    // One object serves all the cases, so a failure that left it in a bad state would also disturb
    // the cases after it.
    const auto api = tirov_test::test_api::make();
    const struct {
        const char* method;
        VariantList args;
        std::string result;
    } cases[] = {
        {"nothing", {}, no_member + "nothing"},
        {"label", {}, no_member + "label"},  // a property is not a method
        // a conversion failing inside the method
        {"fail", {"cast"}, "invalid_arguments: Could not convert from int to std::string"},
        {"describe",
         {VariantList{1}},
         "invalid_arguments: Could not convert from PF::VariantList to std::string"},
        // everything else passes unchanged
        {"fail", {"script"}, "script_error: script failure"},
        {"fail", {"runtime"}, "exception: runtime failure"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ended([&] { return api->Invoke(c.method, c.args); }), c.result) << c.method;
        // Checked after each failure, because an exception leaving a method must release whatever
        // the call had locked.
        EXPECT_TRUE(reachable_from_another_thread(api)) << c.method;
    }
}

TEST(JSAPIAuto, typed_properties) {
    const auto api = tirov_test::test_api::make();
    EXPECT_EQ(describe(api->GetProperty("label")), "\"start\"");
    // The integer is converted to the property's own type, so the object holds the text "12". A
    // list has no such conversion and is refused below.
    api->SetProperty("label", 12);
    EXPECT_EQ(api->label(), "12");
    EXPECT_EQ(ended([&] {
                  api->SetProperty("label", VariantList());
                  return variant();
              }),
              "invalid_arguments: Invalid argument conversion from PF::VariantList to "
              "std::string");
    // The write raises no error and changes nothing: the property still reads 7.
    api->SetProperty("level", 1);
    EXPECT_EQ(describe(api->GetProperty("level")), "7");
}

TEST(JSAPIAuto, members_of_a_higher_zone_are_out_of_reach) {
    const auto api = boost::make_shared<PF::JSAPIAuto>("<desc>");
    {
        // Names registered while this lock lives belong to zone 2. Leaving the block restores the
        // lower zone, from which they can't be reached.
        PF::scoped_zonelock zone(api, 2);
        api->registerMethod("secret", zone_of(api));
        api->registerAttribute("7", "hidden", false);
    }
    EXPECT_EQ(names_of(api), "getAttribute,setAttribute,toString,valid,value");
    EXPECT_FALSE(api->HasMethod("secret"));
    EXPECT_EQ(ended([&] { return api->Invoke("secret", {}); }), no_member + "secret");
    EXPECT_EQ(ended([&] { return api->GetMethodObject("secret"); }), no_member + "secret");
    // A read does not throw for a hidden name; it gives the same empty value as a name that does
    // not exist, whereas a method call is refused.
    EXPECT_TRUE(api->GetProperty("secret").empty());
    EXPECT_TRUE(api->GetProperty(7).empty());

    // A member is reachable from its own zone and from higher ones. The answer follows the caller:
    // under zone 3 the method reports 3, though it was registered in zone 2.
    for (int zone : {2, 3}) {
        PF::scoped_zonelock lock(api, zone);
        EXPECT_EQ(describe(api->Invoke("secret", {})), std::to_string(zone));
        EXPECT_EQ(names_of(api), "7,getAttribute,secret,setAttribute,toString,valid,value");
    }
}

// A page write never brings a name registered in a higher zone down to the current one.
TEST(JSAPIAuto, writes_never_lower_the_zone_of_a_name) {
    const auto api = boost::make_shared<PF::JSAPIAuto>("<desc>");
    {
        PF::scoped_zonelock zone(api, 2);
        api->registerMethod("secret", zone_of(api));
        api->registerAttribute("7", "hidden", false);
        api->registerProperty(
            "setting", PF::PropertyFunctors([] { return variant(1); }, [](const variant&) {}));
    }
    // Each row is one way to write to a hidden name: by name, by index, through the scripted
    // setAttribute or the direct one, by removal, and onto a property with a setter. All must be
    // refused as if the name did not exist.
    const struct {
        const char* road;
        std::function<void()> write;
        std::string refusal;
    } writes[] = {
        {"SetProperty", [&] { api->SetProperty("secret", 5); }, no_member + "secret"},
        {"setAttribute",
         [&] {
             api->Invoke("setAttribute", {"secret", 5});
         },
         no_member + "secret"},
        {"SetProperty by index", [&] { api->SetProperty(7, 5); }, no_member + "7"},
        {"setAttribute by number", [&] { api->setAttribute("7", 5); }, no_member + "7"},
        {"RemoveProperty by index", [&] { api->RemoveProperty(7); }, no_member + "7"},
        {"SetProperty of a property", [&] { api->SetProperty("setting", 2); },
         no_member + "setting"},
    };
    // The rows share one object, and both checks after each write show that no hidden name has
    // become callable or listed in the lower zone.
    for (const auto& w : writes) {
        EXPECT_EQ(ended([&] {
                      w.write();
                      return variant();
                  }),
                  w.refusal)
            << w.road;
        EXPECT_EQ(ended([&] { return api->Invoke("secret", {}); }), no_member + "secret") << w.road;
        EXPECT_EQ(names_of(api), "getAttribute,setAttribute,toString,valid,value") << w.road;
    }
    // Back in zone 2 the original method and value answer, so the refused writes did not alter
    // them either.
    PF::scoped_zonelock zone(api, 2);
    EXPECT_EQ(describe(api->Invoke("secret", {})), "2");
    EXPECT_EQ(describe(api->GetProperty(7)), "\"hidden\"");
    // within reach, a write is an ordinary write
    api->SetProperty(7, "seen");
    EXPECT_EQ(describe(api->GetProperty(7)), "\"seen\"");
}

TEST(JSAPIAuto, method_objects) {
    auto api = tirov_test::test_api::make();
    const PF::JSAPIPtr first = api->GetMethodObject("count");
    EXPECT_EQ(render(first), "auto:count()");
    EXPECT_EQ(api->GetMethodObject("count"), first);  // one per name and zone
    EXPECT_EQ(describe(api->GetProperty("count")), "auto:count()");
    EXPECT_TRUE(api->GetProperty("count").is_of_type<PF::JSAPIPtr>());
    // A name that exists but is no method gives null, while a name out of reach or unknown throws.
    EXPECT_FALSE(api->GetMethodObject("label"));  // reachable, but not a method
    {
        PF::scoped_zonelock zone(api, 1);
        // The same name asked for in another zone gives a separate function object.
        EXPECT_NE(api->GetMethodObject("count"), first);
    }
    // the function object does not keep its target alive
    const boost::weak_ptr<tirov_test::test_api> weak = api;
    // Holds the function object past its target. Resetting api then drops the last owning
    // reference, which the expired weak pointer confirms.
    const PF::JSAPIPtr kept = first;
    api.reset();
    EXPECT_TRUE(weak.expired());
    // An empty method name calls the function object itself. With its target gone, it ends in a
    // script error instead of touching freed memory.
    EXPECT_EQ(ended([&] {
                  return kept->Invoke("", {1, "a"});
              }),
              "script_error: Invalid JSAPI object");
}

TEST(JSAPIAuto, invalidated_object_refuses_every_call) {
    const auto api = tirov_test::test_api::make();
    api->invalidate();
    EXPECT_EQ(ended([&] { return api->Invoke("count", {1, "a"}); }), invalidated);
    EXPECT_EQ(ended([&] { return api->GetProperty("label"); }), invalidated);
    EXPECT_EQ(ended([&] { return api->GetProperty(1); }), invalidated);
    EXPECT_EQ(ended([&] {
                  api->SetProperty("label", 1);
                  return variant();
              }),
              invalidated);
    EXPECT_EQ(ended([&] {
                  api->RemoveProperty("label");
                  return variant();
              }),
              invalidated);
    EXPECT_EQ(ended([&] { return api->GetMethodObject("count"); }), invalidated);
    EXPECT_EQ(ended([&] { return api->Construct({}); }), invalidated);
    // The queries answer false instead of throwing, even for index 0, which a valid object would
    // report as present.
    EXPECT_FALSE(api->HasMethod("count"));
    EXPECT_FALSE(api->HasProperty("label"));
    EXPECT_FALSE(api->HasProperty(0));
}

TEST(JSAPIAuto, a_method_may_unregister_itself_while_it_runs) {
    const auto api = boost::make_shared<PF::JSAPIAuto>("<desc>");
    PF::JSAPIAuto* raw = api.get();
    const std::string text(100, 'x');  // held by the functor, so freeing it early would show
    api->registerMethod("once", [raw, text](const VariantList&) {
        // Unregistering drops the stored functor while its body is still running. The next line
        // reads the captured text, so Invoke must hold the functor itself until the call returns.
        raw->unregisterMethod("once");
        return variant(text);
    });
    EXPECT_EQ(api->Invoke("once", {}).cast<std::string>(), text);
    EXPECT_FALSE(api->HasMethod("once"));
}

// A member may run page script that lets go of the object (the page drops it, or destroys its
// instance): the call still runs on a live object, with its functor, and the object goes when
// it returns. The caller here holds no reference of its own.
TEST(JSAPIAuto, a_member_outlives_the_last_reference_dropped_while_it_runs) {
    const std::string text(100, 'x');  // held by the functors, so freeing one early would show
    const struct {
        const char* member;
        // Takes a plain reference, so the call adds no owner of its own.
        std::function<variant(PF::JSAPI&)> call;
    } members[] = {
        {"method", [](PF::JSAPI& api) { return api.Invoke("drop", {}); }},
        {"property read", [](PF::JSAPI& api) { return api.GetProperty("dropping"); }},
        {"property write",
         [](PF::JSAPI& api) {
             api.SetProperty("dropping", 1);
             return variant();
         }},
    };
    for (const auto& m : members) {
        // The only owning reference. Everything after it uses the weak pointer or the bare
        // reference, so the reset inside the member would destroy the object unless the call keeps
        // it alive.
        PF::JSAPIPtr owner = boost::make_shared<PF::JSAPIAuto>("<desc>");
        const boost::weak_ptr<PF::JSAPI> watched = owner;
        auto& api = static_cast<PF::JSAPIAuto&>(*owner);
        std::string seen;
        // Owner and seen are captured by reference to act on this loop's variables, text by copy.
        // Reading text after the reset is the point: it lives in the functor, which must survive
        // the loss of the owner.
        const auto drop = [&owner, &seen, text] {
            owner.reset();
            seen = text;
        };
        api.registerMethod("drop", [drop, text](const VariantList&) {
            drop();
            return variant(text);
        });
        api.registerProperty("dropping", PF::PropertyFunctors(
                                             [drop, text] {
                                                 drop();
                                                 return variant(text);
                                             },
                                             [drop](const variant&) { drop(); }));
        const variant answer = m.call(api);
        EXPECT_EQ(seen, text) << m.member;
        // The write case returns an empty variant, so only the method and the property read have
        // text to compare.
        if (!answer.empty()) {
            EXPECT_EQ(answer.cast<std::string>(), text) << m.member;
        }
        EXPECT_TRUE(watched.expired()) << m.member << ": gone once the call returned";
    }
}

TEST(JSAPIAuto, wide_forms_reach_the_narrow_ones) {
    const auto api = tirov_test::test_api::make();
    EXPECT_TRUE(api->HasMethod(std::wstring(L"count")));
    EXPECT_EQ(describe(api->Invoke(std::wstring(L"count"), {1, "ab"})), "3");
    // The wide name is stored as UTF-8: each é becomes the two bytes C3 A9, which is the narrow
    // spelling read back on the next line.
    api->SetProperty(std::wstring(L"\u00e9t\u00e9"), 1);
    EXPECT_EQ(describe(api->GetProperty("\xc3\xa9t\xc3\xa9")), "1");
    std::vector<std::wstring> names;
    api->getMemberNames(names);
    // The name comes last because its first byte, C3, sorts after every ASCII letter.
    EXPECT_EQ(names.back(), L"\u00e9t\u00e9");
}
