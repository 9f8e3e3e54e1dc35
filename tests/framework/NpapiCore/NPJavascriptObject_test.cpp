#include "NpapiCore/NPJavascriptObject.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "NpapiCore/NPObjectAPI.h"
#include "bridge_api.h"
#include "bridge_fixture.h"
#include "support/log_capture.h"

namespace bridge_test {
namespace {

using PF::Npapi::NPJavascriptObject;

std::string lastException() {
    const PF::variant& message = NPJavascriptObject::NPO_getLastException::m_msg;
    return message.empty() ? "(none)" : message.convert_cast<std::string>();
}

class page_visible_object : public bridge_fixture {
protected:
    page_visible_object() : api(bridge_api::make()) {
        visible = NPJavascriptObject::NewObject(host(), api, false);
    }
    void TearDown() override {
        if (visible) host()->ReleaseObject(visible);
        bridge_fixture::TearDown();
    }

    // The browser's calls on the object, as a browser makes them.
    bool hasMethod(const std::string& name) { return klass()->hasMethod(visible, id(name)); }
    bool hasProperty(const std::string& name) { return klass()->hasProperty(visible, id(name)); }
    std::string get(NPObject* target, NPIdentifier name) {
        NPVariant result = none();
        const bool answered = target->_class->getProperty(target, name, &result);
        return seen(answered, result);
    }
    std::string get(const std::string& name) { return get(visible, id(name)); }
    bool set(const std::string& name, NPVariant value) {
        return klass()->setProperty(visible, id(name), &value);
    }
    std::string invoke(NPObject* target, const std::string& name, std::vector<NPVariant> args) {
        NPVariant result = none();
        const bool answered = target->_class->invoke(target, id(name), args.data(),
                                                     static_cast<uint32_t>(args.size()), &result);
        return seen(answered, result);
    }
    std::string call(NPObject* target, std::vector<NPVariant> args) {
        NPVariant result = none();
        const bool answered = target->_class->invokeDefault(
            target, args.data(), static_cast<uint32_t>(args.size()), &result);
        return seen(answered, result);
    }
    // A member read as a value: the object in it, with the browser's reference.
    NPObject* member(NPObject* target, const std::string& name) {
        NPVariant result = none();
        if (!target->_class->getProperty(target, id(name), &result) ||
            result.type != NPVariantType_Object) {
            take(result);
            return nullptr;
        }
        return result.value.objectValue;
    }
    NPClass* klass() const { return visible->_class; }

    bridge_api::ptr api;
    NPObject* visible = nullptr;
};

TEST_F(page_visible_object, reports_methods_as_properties_holding_function_objects) {
    EXPECT_TRUE(hasMethod("toString"));
    EXPECT_FALSE(hasProperty("toString"));
    EXPECT_FALSE(hasMethod("add"));
    EXPECT_TRUE(hasProperty("add"));
    EXPECT_TRUE(hasProperty("label"));
    EXPECT_FALSE(hasMethod("label"));
    EXPECT_EQ(get("nothing"), "Void");  // any other name is a property that may be set

    NPObject* add = member(visible, "add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(call(add, {int32(2), int32(3)}), "Int32 5");
    EXPECT_EQ(get(add, id("call")), "Void");  // "call" is a method of a function object
    EXPECT_TRUE(add->_class->hasMethod(add, id("call")));
    EXPECT_EQ(invoke(add, "call", {null(), int32(4), int32(5)}), "Int32 9");
    host()->ReleaseObject(add);

    EXPECT_EQ(invoke(visible, "toString", {}), "String bridge_api");
    EXPECT_EQ(get("label"), "String start");
    EXPECT_EQ(get("big"), "String 5000000000");  // 64-bit numbers reach the page as text
}

// A browser asks the object before the plug-in's element and takes its answer over the
// element's own member: the object answers none of the element's DOM names, but its own members
// and any member registered under such a name stay its own.
TEST_F(page_visible_object, leaves_the_elements_dom_names_to_the_browser) {
    api->registerAttribute("title", std::string("mine"), true);
    api->registerMethod("remove", PF::make_method(api.get(), &bridge_api::concat));
    struct name_case {
        const char* name;
        const char* answer;  // "property", "method" or "neither"
    };
    const name_case cases[] = {
        {"parentNode", "neither"},
        {"tagName", "neither"},
        {"nodeName", "neither"},
        {"ownerDocument", "neither"},
        {"className", "neither"},
        {"innerHTML", "neither"},
        {"appendChild", "neither"},
        {"removeChild", "neither"},
        {"focus", "neither"},
        {"getBoundingClientRect", "neither"},
        {"dispatchEvent", "neither"},
        {"onclick", "neither"},
        {"data", "neither"},
        {"toString", "method"},
        {"getAttribute", "property"},
        {"setAttribute", "property"},
        {"value", "property"},
        {"valid", "property"},
        {"addEventListener", "property"},
        {"removeEventListener", "property"},
        {"getLastException", "property"},
        {"title", "property"},        // registered under a DOM name
        {"remove", "property"},       // registered under a DOM name
        {"parentNodes", "property"},  // any other name is the page's attribute
    };
    for (const name_case& c : cases) {
        const bool property = hasProperty(c.name);
        const bool method = hasMethod(c.name);
        const std::string answer = property && method ? "both"
                                   : property         ? "property"
                                   : method           ? "method"
                                                      : "neither";
        EXPECT_EQ(answer, c.answer) << c.name;
    }
    EXPECT_EQ(get("title"), "String mine");
    EXPECT_EQ(invoke(visible, "remove", {text("a"), text("b")}), "String ab");
}

TEST_F(page_visible_object, gives_the_same_function_object_while_the_browser_holds_it) {
    NPObject* first = member(visible, "add");
    NPObject* second = member(visible, "add");
    EXPECT_EQ(first, second);
    EXPECT_EQ(references(first), 2u);
    host()->ReleaseObject(first);
    host()->ReleaseObject(second);
}

// A browser reaches a member either by hasMethod then invoke, or by hasProperty, getProperty
// and invokeDefault on the result; each falls back on the other question. Both reach every
// member.
TEST_F(page_visible_object, both_roads_reach_every_member) {
    enum road { methods_first, properties_first };
    const auto reach = [&](road r, const std::string& name, std::vector<NPVariant> args) {
        const bool method = hasMethod(name);
        const bool property = hasProperty(name);
        const bool as_method = r == methods_first ? method : (method && !property);
        if (as_method) return invoke(visible, name, args);
        if (!property) return std::string("unreachable");
        NPVariant value = none();
        if (!klass()->getProperty(visible, id(name), &value)) return std::string("refused");
        if (value.type != NPVariantType_Object || args.empty()) return take(value);
        const std::string called = call(value.value.objectValue, args);
        take(value);
        return called;
    };
    struct member_case {
        const char* name;
        std::vector<NPVariant> args;
        const char* expected;
    };
    const member_case cases[] = {
        {"add", {int32(2), int32(3)}, "Int32 5"},
        {"add", {number(2.0), number(3.0)}, "Int32 5"},  // numbers as the browser's Doubles
        {"concat", {text("a"), text("b")}, "String ab"},
        {"echo", {number(2.5)}, "Double 2.5"},
        {"toString", {}, "String bridge_api"},
        {"label", {}, "String start"},
        {"count", {}, "Int32 3"},
        {"getLastException", {}, "Object"},
    };
    for (road r : {methods_first, properties_first})
        for (const member_case& c : cases)
            EXPECT_EQ(reach(r, c.name, c.args), c.expected) << c.name << " road " << r;
}

TEST_F(page_visible_object, integral_doubles_pass_as_integer_arguments) {
    EXPECT_EQ(invoke(visible, "add", {number(2.0), int32(3)}), "Int32 5");
    EXPECT_EQ(invoke(visible, "kind", {number(2.0)}), "String double");
    EXPECT_EQ(invoke(visible, "kind", {int32(2)}), "String int");
}

// A browser may name an index by a string identifier that looks like a number.
TEST_F(page_visible_object, numeric_string_identifiers_and_integer_identifiers_reach_one_member) {
    NPVariant value = text("x");
    ASSERT_TRUE(klass()->setProperty(visible, index(3), &value));
    EXPECT_EQ(get(visible, id("3")), "String x");
    EXPECT_EQ(get(visible, index(3)), "String x");
    EXPECT_TRUE(klass()->hasProperty(visible, id("3")));
    EXPECT_TRUE(klass()->hasProperty(visible, index(3)));
    EXPECT_FALSE(klass()->hasMethod(visible, index(3)));
    value = text("y");
    ASSERT_TRUE(klass()->setProperty(visible, id("3"), &value));
    EXPECT_EQ(get(visible, index(3)), "String y");
    EXPECT_TRUE(klass()->removeProperty(visible, index(3)));
    EXPECT_EQ(get(visible, id("3")), "Void");
}

TEST_F(page_visible_object, refuses_to_overwrite_a_method) {
    EXPECT_FALSE(set("add", int32(1)));  // a property's error: false with the text pending
    EXPECT_EQ(exception(), "This property cannot be changed");
    EXPECT_EQ(lastException(), "This property cannot be changed");
    NPObject* last = member(visible, "getLastException");
    EXPECT_EQ(call(last, {}), "String This property cannot be changed");
    host()->ReleaseObject(last);
    EXPECT_TRUE(set("label", text("new")));
    EXPECT_EQ(api->get_label(), "new");
}

TEST_F(page_visible_object, own_members_come_first_and_close_the_enumeration) {
    NPIdentifier* names = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(klass()->enumerate(visible, &names, &count));
    std::vector<std::string> listed;
    for (uint32_t i = 0; i < count; ++i) listed.push_back(host()->StringFromIdentifier(names[i]));
    host()->MemFree(names);
    std::vector<std::string> members;
    api->getMemberNames(members);
    ASSERT_EQ(listed.size(), members.size() + 3);
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.end() - 3), members);
    EXPECT_EQ(
        std::vector<std::string>(listed.end() - 3, listed.end()),
        (std::vector<std::string>{"addEventListener", "removeEventListener", "getLastException"}));

    for (const char* own : {"addEventListener", "removeEventListener", "getLastException"}) {
        EXPECT_TRUE(hasProperty(own)) << own;
        NPObject* function = member(visible, own);
        ASSERT_NE(function, nullptr) << own;
        // The function objects have them too.
        EXPECT_TRUE(function->_class->hasProperty(function, id(own))) << own;
        host()->ReleaseObject(function);
    }
}

TEST_F(page_visible_object, event_listeners_take_two_or_three_arguments) {
    // A page function to listen with: the window's own Object, as good as any.
    NPVariant value = none();
    ASSERT_TRUE(host()->GetProperty(host()->windowObject()->getNPObject(), id("Object"), &value));
    NPObject* listener = value.value.objectValue;
    NPObject* add = member(visible, "addEventListener");
    NPObject* remove = member(visible, "removeEventListener");
    EXPECT_EQ(call(add, {text("ping"), object(listener)}), "Void");
    EXPECT_EQ(call(add, {text("pong"), object(listener), int32(0)}), "Void");
    EXPECT_EQ(call(add, {text("ping")}), "throws Invalid Arguments");
    EXPECT_EQ(lastException(), "Invalid Arguments");
    EXPECT_EQ(call(add, {text("ping"), object(listener), int32(0), int32(0)}),
              "throws Invalid Arguments");
    EXPECT_EQ(lastException(), "Invalid Arguments");
    EXPECT_EQ(call(remove, {text("ping"), object(listener)}), "Void");
    EXPECT_EQ(call(remove, {text("pong"), object(listener)}), "Void");
    host()->ReleaseObject(add);
    host()->ReleaseObject(remove);
    host()->ReleaseObject(listener);
}

// The function objects hold their owner weakly: once it has gone, a call fails cleanly.
TEST_F(page_visible_object, a_function_object_outliving_its_owner_raises_invalid_arguments) {
    NPObject* add = member(visible, "addEventListener");
    NPObject* last = member(visible, "getLastException");
    host()->ReleaseObject(visible);
    visible = nullptr;  // the owner is gone; its function objects live on with the browser
    EXPECT_EQ(call(add, {text("ping"), null()}), "throws Invalid Arguments");
    EXPECT_EQ(lastException(), "Invalid Arguments");
    EXPECT_EQ(call(last, {}), "String Invalid Arguments");  // needs no owner
    host()->ReleaseObject(add);
    host()->ReleaseObject(last);
}

TEST_F(page_visible_object, is_unusable_after_invalidation_and_so_is_its_scriptable_object) {
    klass()->invalidate(visible);
    EXPECT_FALSE(hasMethod("toString"));
    EXPECT_FALSE(hasProperty("label"));
    EXPECT_EQ(get("label"), "refused");
    EXPECT_EQ(invoke(visible, "add", {int32(1), int32(2)}), "refused");
    EXPECT_FALSE(api->HasMethod("add"));  // invalid for its other users too
}

TEST_F(page_visible_object, answers_false_once_its_scriptable_object_has_gone) {
    api.reset();
    NPIdentifier* names = nullptr;
    uint32_t count = 77;
    EXPECT_FALSE(klass()->enumerate(visible, &names, &count));
    EXPECT_EQ(count, 77u);  // an unusable visible leaves the answer as the browser passed it
    EXPECT_EQ(get("label"), "refused");
    EXPECT_FALSE(hasMethod("toString"));
}

TEST_F(page_visible_object, without_browser_memory_the_enumeration_fails_with_no_names) {
    tirov_test::log_capture log(PF::Log::LogLevel_Error);
    NPNetscapeFuncs table = page().browser();
    table.memalloc = [](uint32_t) -> void* { return nullptr; };
    linked_module::module().setNetscapeFuncs(&table);
    NPIdentifier* names = reinterpret_cast<NPIdentifier*>(1);
    uint32_t count = 77;
    const bool listed = klass()->enumerate(visible, &names, &count);
    NPVariant label = none();
    const bool got = klass()->getProperty(visible, id("label"), &label);
    linked_module::module().setNetscapeFuncs(&page().browser());
    EXPECT_FALSE(listed);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(names, nullptr);
    EXPECT_TRUE(got);
    EXPECT_EQ(take(label), "Void");  // the text could not cross
    EXPECT_NE(log.text().find("No browser memory for the"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("No browser memory for a text of 5 bytes"), std::string::npos)
        << log.text();
}

// A scriptable visible whose every operation throws what the test chooses.
class throwing_api : public PF::JSAPI {
public:
    explicit throwing_api(std::function<void()> fail) : m_fail(std::move(fail)) {}
    void invalidate() override { m_fail(); }
    void getMemberNames(std::vector<std::string>&) const override { m_fail(); }
    std::size_t getMemberCount() const override { return m_fail(), 0; }
    bool HasMethod(const std::string&) const override { return m_fail(), false; }
    bool HasMethodObject(const std::string&) const override { return m_fail(), false; }
    bool HasProperty(const std::string&) const override { return m_fail(), false; }
    bool HasProperty(int) const override { return m_fail(), false; }
    PF::variant GetProperty(const std::string&) override { return m_fail(), PF::variant(); }
    void SetProperty(const std::string&, const PF::variant&) override { m_fail(); }
    PF::variant GetProperty(int) override { return m_fail(), PF::variant(); }
    void SetProperty(int, const PF::variant&) override { m_fail(); }
    void RemoveProperty(const std::string&) override { m_fail(); }
    void RemoveProperty(int) override { m_fail(); }
    PF::variant Invoke(const std::string&, const PF::VariantList&) override {
        return m_fail(), PF::variant();
    }
    PF::variant Construct(const PF::VariantList&) override { return m_fail(), PF::variant(); }

private:
    std::function<void()> m_fail;
};

// No exception crosses into the browser: a script error and any other exception become the
// page's exception and the last exception; then the calls (invoke, invokeDefault, construct)
// answer true with a void result, as WebKit would otherwise throw its own generic error in
// place of the text, and the other entries answer false. A failed conversion raises nothing
// and leaves the last exception alone; every entry answers false.
TEST_F(page_visible_object, every_entry_stops_every_exception) {
    struct failure {
        const char* kind;
        std::function<void()> fail;
        const char* exception;  // null: none raised
    };
    const failure failures[] = {
        {"script", [] { throw PF::script_error("deliberate"); }, "deliberate"},
        {"runtime", [] { throw std::runtime_error("runtime failure"); }, "runtime failure"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
        {"unknown", [] { throw 42; }, "Unknown exception"},
        {"cast", [] { throw PF::bad_variant_cast("int", "string"); }, nullptr},
    };
    struct entry {
        const char* name;
        bool is_call;
        std::function<bool(NPObject*)> run;  // a call's answer counts only with a void result
    };
    const NPIdentifier name = id("member");
    const NPIdentifier number = index(1);
    const entry entries[] = {
        {"hasMethod", false, [&](NPObject* o) { return o->_class->hasMethod(o, name); }},
        {"invoke", true,
         [&](NPObject* o) {
             NPVariant r = none();
             return o->_class->invoke(o, name, nullptr, 0, &r) && NPVARIANT_IS_VOID(r);
         }},
        {"invokeDefault", true,
         [&](NPObject* o) {
             NPVariant r = none();
             return o->_class->invokeDefault(o, nullptr, 0, &r) && NPVARIANT_IS_VOID(r);
         }},
        {"construct", true,
         [&](NPObject* o) {
             NPVariant r = none();
             return o->_class->construct(o, nullptr, 0, &r) && NPVARIANT_IS_VOID(r);
         }},
        {"hasProperty", false, [&](NPObject* o) { return o->_class->hasProperty(o, name); }},
        {"hasProperty(index)", false,
         [&](NPObject* o) { return o->_class->hasProperty(o, number); }},
        {"getProperty", false,
         [&](NPObject* o) {
             NPVariant r = none();
             return o->_class->getProperty(o, name, &r);
         }},
        {"setProperty", false,
         [&](NPObject* o) {
             NPVariant v = int32(1);
             return o->_class->setProperty(o, name, &v);
         }},
        {"removeProperty", false, [&](NPObject* o) { return o->_class->removeProperty(o, name); }},
        {"enumerate", false,
         [&](NPObject* o) {
             NPIdentifier* ids = nullptr;
             uint32_t count = 5;
             const bool listed = o->_class->enumerate(o, &ids, &count);
             return listed || count != 0;  // a failed enumeration reports no names
         }},
    };
    for (const failure& f : failures) {
        const auto thrower = boost::make_shared<throwing_api>(f.fail);
        NPObject* o = NPJavascriptObject::NewObject(host(), thrower, false);
        for (const entry& e : entries) {
            NPJavascriptObject::NPO_getLastException::m_msg = std::string("before");
            EXPECT_EQ(e.run(o), f.exception && e.is_call) << e.name << " " << f.kind;
            EXPECT_EQ(exception(), f.exception ? f.exception : "(none)") << e.name << " " << f.kind;
            EXPECT_EQ(lastException(), f.exception ? f.exception : "before")
                << e.name << " " << f.kind;
        }
        o->_class->invalidate(o);  // throws inside too; nothing escapes
        host()->ReleaseObject(o);
    }
}

// A call that raised answers true only once the browser holds the exception: where it cannot
// take one (a table without NPN_SetException, an instance gone), the call answers false, so the
// page gets an error and never an undefined result as a success.
TEST_F(page_visible_object, a_call_whose_exception_the_browser_cannot_take_answers_false) {
    NPNetscapeFuncs without = page().browser();
    without.setexception = nullptr;
    const struct {
        const char* what;
        PF::Npapi::NpapiBrowserHostPtr host;
        bool shut_down;
    } hosts[] = {
        {"a table without NPN_SetException", other_host(without), false},
        {"a host shut down", other_host(page().browser()), true},
    };
    const auto thrower =
        boost::make_shared<throwing_api>([] { throw PF::script_error("deliberate"); });
    for (const auto& h : hosts) {
        NPObject* o = NPJavascriptObject::NewObject(h.host, thrower, false);
        ASSERT_NE(o, nullptr) << h.what;
        if (h.shut_down) h.host->shutdown();
        NPJavascriptObject::NPO_getLastException::m_msg = std::string("before");
        EXPECT_EQ(invoke(o, "member", {}), "refused") << h.what;
        EXPECT_EQ(call(o, {}), "refused") << h.what;
        EXPECT_EQ(lastException(), "deliberate") << h.what;
        host()->ReleaseObject(o);
        if (!h.shut_down) h.host->shutdown();
    }
}

// A browser that destroys the instance from page script that an entry runs invalidates the
// entry's object and lets go of it (deallocate) while the entry is on the stack. The object
// stays in memory until the entry returns, which answers the script error; a deallocated object
// is never named to the browser again (the host's verdict at the end checks) nor handed out
// again; nothing is left over.
typedef bridge_fixture entry_on_the_stack;

TEST_F(entry_on_the_stack, outlives_invalidation_and_deallocation_and_answers_a_script_error) {
    enum action { invalidate, deallocate, invalidate_then_deallocate };
    struct entry_case {
        const char* name;
        bool on_function_object;  // the entry is the function object's (invokeDefault of run)
        bool is_call;             // answers true once the browser holds the exception
        std::function<bool(NPObject*)> call;
    };
    const entry_case entries[] = {
        {"invoke run", false, true,
         [this](NPObject* o) {
             NPVariant r = none();
             return o->_class->invoke(o, id("run"), nullptr, 0, &r);
         }},
        {"getProperty hooked", false, false,
         [this](NPObject* o) {
             NPVariant r = none();
             return o->_class->getProperty(o, id("hooked"), &r);
         }},
        {"setProperty hooked", false, false,
         [this](NPObject* o) {
             NPVariant v = int32(1);
             return o->_class->setProperty(o, id("hooked"), &v);
         }},
        {"invokeDefault of run's function object", true, true,
         [](NPObject* o) {
             NPVariant r = none();
             return o->_class->invokeDefault(o, nullptr, 0, &r);
         }},
    };
    for (const entry_case& e : entries) {
        for (const action a : {invalidate, deallocate, invalidate_then_deallocate}) {
            for (const bool throws_after : {false, true}) {
                const std::string label = std::string(e.name) + " / action " + std::to_string(a) +
                                          (throws_after ? " / throws" : "");
                NPObject* target = nullptr;  // the object whose entry runs
                bool handed_out_again = false;
                PF::JSAPIPtr api;
                api = boost::make_shared<hook_api>([&] {
                    NPClass* c = target->_class;
                    if (a != deallocate) c->invalidate(target);
                    if (a != invalidate) {
                        host()->ReleaseObject(target);  // the browser's last reference
                        // No longer handed out: a wrapper asked for now is a new object.
                        NPObject* again = host()->getJSAPIWrapper(
                            e.on_function_object ? api->GetMethodObject("run") : api, false);
                        handed_out_again = again == target;
                        if (again) host()->ReleaseObject(again);
                    }
                    if (throws_after) throw PF::script_error("deliberate");
                });
                NPObject* visible = NPJavascriptObject::NewObject(host(), api, false);
                ASSERT_NE(visible, nullptr) << label;
                target = visible;
                if (e.on_function_object) {
                    NPVariant value = none();
                    ASSERT_TRUE(visible->_class->getProperty(visible, id("run"), &value)) << label;
                    target = value.value.objectValue;  // the browser's one reference
                }
                NPJavascriptObject::NPO_getLastException::m_msg = std::string("before");
                const std::string error =
                    throws_after ? "deliberate" : "This object is no longer valid";
                // A deallocated object is named to the browser no more: no exception for it.
                const bool raised = a == invalidate;
                EXPECT_EQ(e.call(target), raised && e.is_call) << label;
                EXPECT_EQ(exception(), raised ? error : "(none)") << label;
                EXPECT_EQ(lastException(), error) << label;
                EXPECT_FALSE(handed_out_again) << label;
                if (a == invalidate) host()->ReleaseObject(target);
                if (e.on_function_object) host()->ReleaseObject(visible);
            }
        }
    }
}

}  // namespace
}  // namespace bridge_test
