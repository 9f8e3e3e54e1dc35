/*
 * Checks the wrappers through which script calls member functions and uses properties with
 * variants as arguments and results. Most method tests go by name through Invoke on a test_api
 * object, while the others bind members directly with make_method and make_property. ended() and
 * describe() turn a result or an error into text, so one table can hold both. The order of
 * conversion and counting matters throughout, because it decides which error a call with several
 * mistakes reports.
 */
#include "ScriptingCore/method_wrappers.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "ScriptingCore/property_wrappers.h"
#include "ScriptingCore/type_name.h"
#include "render.h"
#include "support/test_api.h"

using PF::variant;
using PF::VariantList;
using namespace pf_test;

namespace {

// Script's null and undefined for the tables; the "describe" method treats both like a missing
// argument.
const PF::variant_detail::null null_value;
const PF::variant_detail::empty undefined;

std::string type(const std::type_info& t) {
    return PF::readable_type_name(t);
}

// The converters' message behind the prefix that ended() puts before an invalid_arguments error;
// the index counts from one.
std::string conversion(const std::type_info& from, const std::type_info& to, int index) {
    return "invalid_arguments: Invalid argument conversion from " + type(from) + " to " + type(to) +
           " at index " + std::to_string(index);
}

// result is either the described return value or the error's kind and message, as ended() writes
// them.
struct call_case {
    const char* method;
    VariantList args;
    std::string result;
};

}  // namespace

TEST(method_wrappers, convert_count_and_call_in_parameter_order) {
    const auto api = tirov_test::test_api::make();
    // The "count" results are the number plus the length of the text: 1 and "ab" give 3, "5" and
    // "" give 5. A swapped or unconverted argument would therefore show.
    const call_case cases[] = {
        {"count", {1, "ab"}, "3"},
        {"count", {2.0, "x"}, "3"},  // an integral Double is an int
        {"count", {"5", ""}, "5"},
        {"count", {}, "invalid_arguments: Error: Argument 1is not optional."},
        {"count", {1}, "invalid_arguments: Error: Argument 2is not optional."},
        {"count", {1, "a", 3}, "invalid_arguments: Too many arguments, expected 2."},
        // an earlier argument that does not convert is reported before the count
        {"count", {"x", "a", 3}, conversion(typeid(std::string), typeid(int), 1)},
        {"count", {1, VariantList()}, conversion(typeid(VariantList), typeid(std::string), 2)},
        {"describe", {}, "\"absent\""},
        {"describe", {null_value}, "\"absent\""},
        {"describe", {undefined}, "\"absent\""},
        {"describe", {5}, "\"5\""},
        // for one parameter the count comes first
        {"describe", {1, 2}, "invalid_arguments: Too many arguments, expected 1."},
        {"join", {"a", 2}, "\"a|2|-\""},
        {"join", {"a", 2, true}, "\"a|2|true\""},
        {"join", {"a", 2, null_value}, "\"a|2|-\""},
        {"join", {"a"}, "invalid_arguments: Error: Argument 2is not optional."},
        {"join", {"a", 2, "maybe"}, "\"a|2|false\""},
        {"join", {"a", 2, VariantList()}, conversion(typeid(VariantList), typeid(long), 3)},
        {"keep", {}, "nothing"},  // a void method gives undefined
        {"toString", {"ignored", 1}, "\"<test api>\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ended([&] { return api->Invoke(c.method, c.args); }), c.result)
            << c.method << " with " << render(c.args);
    }
}

TEST(method_wrappers, results_keep_their_type) {
    const auto api = tirov_test::test_api::make();
    // describe() prints an int and a long of equal value alike, so the table above cannot tell
    // them apart; the held type is checked here.
    EXPECT_TRUE(api->Invoke("count", {1, "ab"}).is_of_type<int>());
    EXPECT_TRUE(api->Invoke("describe", {}).is_of_type<std::string>());
    EXPECT_TRUE(api->Invoke("keep", {1}).empty());
    EXPECT_TRUE(api->Invoke("join", {"a", 1}).is_of_type<std::string>());
}

TEST(method_wrappers, nothing_runs_before_every_argument_has_converted) {
    const auto api = tirov_test::test_api::make();
    // Leaves a known value behind, so that a later call which wrongly ran the method would be
    // noticed.
    api->Invoke("keep", {"first"});
    // "second" converts, but the surplus argument must still stop the call before kept is changed.
    EXPECT_THROW(api->Invoke("keep", {"second", "extra"}), PF::invalid_arguments);
    EXPECT_EQ(describe(api->kept), "\"first\"");
    // a missing variant parameter is undefined, and the method runs
    api->Invoke("keep", {});
    EXPECT_TRUE(api->kept.empty());
}

TEST(method_wrappers, const_and_inherited_member_functions) {
    const auto api = tirov_test::test_api::make();
    // a const member of the class, bound to a base-class pointer's object
    const PF::CallMethodFunctor label = PF::make_method(api.get(), &tirov_test::test_api::label);
    // label has no parameters, and such a method ignores whatever it is given: three arguments
    // raise no error.
    EXPECT_EQ(describe(label(VariantList{1, 2, 3})), "\"start\"");
    // ToString is a member of the base class but is bound to a test_api pointer, so the object's
    // type and the member's class may differ.
    const PF::CallMethodFunctor text = PF::make_method(api.get(), &PF::JSAPIAuto::ToString);
    EXPECT_EQ(describe(text(VariantList())), "\"<test api>\"");
}

TEST(property_wrappers, read_write_and_read_only_properties) {
    const auto api = tirov_test::test_api::make();
    const PF::PropertyFunctors label = PF::make_property(api.get(), &tirov_test::test_api::label,
                                                         &tirov_test::test_api::set_label);
    EXPECT_EQ(describe(label.get()), "\"start\"");
    // The setter's parameter is a string, so the int 42 is converted and reads back as the text
    // "42".
    label.set(42);
    EXPECT_EQ(describe(label.get()), "\"42\"");
    // a value that does not convert is refused, without an index, and the setter is not called
    EXPECT_EQ(ended([&] {
                  label.set(VariantList{1});
                  // ended() describes what the function returns, so the lambda needs a result even
                  // though setting gives none.
                  return variant();
              }),
              "invalid_arguments: Invalid argument conversion from " + type(typeid(VariantList)) +
                  " to " + type(typeid(std::string)));
    EXPECT_EQ(api->label(), "42");

    // With a getter alone the property is read-only, yet its set can still be called.
    const PF::PropertyFunctors level = PF::make_property(api.get(), &tirov_test::test_api::level);
    level.set("anything");  // accepted and ignored
    EXPECT_EQ(describe(level.get()), "7");

    // A copy must carry a working getter of its own.
    const PF::PropertyFunctors copy(level);
    EXPECT_EQ(describe(copy.get()), "7");
}
