/*
 * Checks how script arguments become C++ parameters, both through convertArgumentSoft, which takes
 * the argument list and a position counted from one, and through detail::converter, which takes a
 * single value. Failing conversions run inside invalid_arguments_message(), which hands back the
 * error's text, and conversion() builds the expected text from the two types. The tests therefore
 * fix not only what converts but also the exact wording, the types named and the position
 * reported.
 */
#include "ScriptingCore/converters.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/optional/optional_io.hpp>
#include <string>
#include <typeinfo>

#include "ScriptingCore/type_name.h"
#include "fake_objects.h"

using PF::variant;
using namespace pf_test;

namespace {

// The message of the invalid_arguments (and only that kind) that f throws.
template <class F>
std::string invalid_arguments_message(F f) {
    // Another std::exception comes back with a prefix, so the comparison fails and shows what was
    // thrown. Anything not derived from std::exception leaves this function and fails the test by
    // itself.
    try {
        f();
    } catch (const PF::invalid_arguments& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    // Matches no expected message, so a conversion that succeeds by mistake also fails the
    // comparison.
    return "no exception";
}

// The index is the argument's position counted from one, the same number that is passed to the
// conversion.
std::string conversion(const std::type_info& from, const std::type_info& to, int index) {
    return std::string("Invalid argument conversion from ") + PF::readable_type_name(from) +
           " to " + PF::readable_type_name(to) + " at index " + std::to_string(index);
}

}  // namespace

TEST(converters, missing_arguments_are_counted_from_one) {
    const PF::VariantList none;
    const PF::VariantList two = {1, 2};
    EXPECT_EQ(invalid_arguments_message([&] { PF::convertArgumentSoft<std::string>(none, 1); }),
              "Error: Argument 1is not optional.");
    EXPECT_EQ(invalid_arguments_message([&] { PF::convertArgumentSoft<int>(two, 3); }),
              "Error: Argument 3is not optional.");
    // Position 0 lies before the first argument and is reported as missing, just like position 3
    // of a list of two.
    EXPECT_EQ(invalid_arguments_message([&] { PF::convertArgumentSoft<int>(two, 0); }),
              "Error: Argument 0is not optional.");
    // Position 2 is the element at vector index 1.
    EXPECT_EQ(PF::convertArgumentSoft<int>(two, 2), 2);
    EXPECT_EQ(PF::convertArgumentSoft<int>(two, 1), 1);
}

TEST(converters, missing_optional_and_variant_arguments_are_absent) {
    const PF::VariantList one = {true};
    // Tests whether the optional holds a value, not the bool inside it; a present false would fail
    // here.
    EXPECT_FALSE(PF::convertArgumentSoft<boost::optional<bool>>(one, 2));
    EXPECT_TRUE(PF::convertArgumentSoft<variant>(one, 2).empty());
    EXPECT_EQ(PF::convertArgumentSoft<boost::optional<bool>>(one, 1), boost::optional<bool>(true));
}

TEST(converters, conversion_failures_name_both_types_and_the_position) {
    const auto page = boost::make_shared<fake_page_object>("opts");
    const variant null = PF::variant_detail::null();
    // The positions used below: 1 is null, 2 is "abc", 3 the page object, 4 is -1 and 5 is "x".
    const PF::VariantList args = {null, "abc", page, -1, "x"};
    EXPECT_EQ(invalid_arguments_message([&] { PF::convertArgumentSoft<std::string>(args, 1); }),
              conversion(typeid(PF::variant_detail::null), typeid(std::string), 1));
    EXPECT_EQ(invalid_arguments_message([&] { PF::convertArgumentSoft<unsigned long>(args, 2); }),
              conversion(typeid(std::string), typeid(unsigned long), 2));
    EXPECT_EQ(invalid_arguments_message([&] { PF::convertArgumentSoft<double>(args, 2); }),
              conversion(typeid(std::string), typeid(double), 2));
    EXPECT_EQ(invalid_arguments_message([&] { PF::convertArgumentSoft<int>(args, 3); }),
              conversion(typeid(PF::JSObjectPtr), typeid(int), 3));
    // The value is at fault here, not the type: an int is accepted for an unsigned long unless it
    // is negative.
    EXPECT_EQ(invalid_arguments_message([&] { PF::convertArgumentSoft<unsigned long>(args, 4); }),
              conversion(typeid(int), typeid(unsigned long), 4));
    // A map is read through an object handle, so the wanted type in the message is JSObjectPtr and
    // not VariantMap.
    EXPECT_EQ(invalid_arguments_message([&] { PF::convertArgumentSoft<PF::VariantMap>(args, 5); }),
              conversion(typeid(std::string), typeid(PF::JSObjectPtr), 5));
    // The message names the handle type JSAPIPtr here, although the caller asked for a
    // JSObjectPtr.
    EXPECT_EQ(invalid_arguments_message([&] { PF::convertArgumentSoft<PF::JSObjectPtr>(args, 2); }),
              conversion(typeid(std::string), typeid(PF::JSAPIPtr), 2));
    // Without a position the text simply ends after the names.
    EXPECT_EQ(invalid_arguments_message([&] { PF::detail::converter<int>::convert(args[1]); }),
              "Invalid argument conversion from std::string to int");
}

TEST(converters, optional_parameters) {
    const auto page = boost::make_shared<fake_page_object>("opts");
    typedef PF::detail::converter<boost::optional<bool>> optional_bool;
    // Null, undefined and a variant that was never filled all count as an absent optional.
    EXPECT_FALSE(optional_bool::convert(PF::variant_detail::null(), 1));
    EXPECT_FALSE(optional_bool::convert(PF::variant_detail::empty(), 1));
    EXPECT_FALSE(optional_bool::convert(variant(), 1));
    EXPECT_EQ(optional_bool::convert("yes", 1), boost::optional<bool>(true));
    // An unrecognised text is no error: the optional is present and holds false, which differs
    // from an absent one.
    EXPECT_EQ(optional_bool::convert("maybe", 1), boost::optional<bool>(false));
    // The bool conversion goes through long, so that is the wanted type named.
    EXPECT_EQ(invalid_arguments_message([&] { optional_bool::convert(page, 2); }),
              conversion(typeid(PF::JSObjectPtr), typeid(long), 2));

    typedef PF::detail::converter<boost::optional<variant>> optional_variant;
    // Null gives an absent optional, not a present one that holds a null variant.
    EXPECT_FALSE(optional_variant::convert(PF::variant_detail::null(), 1));
    const auto value = optional_variant::convert(std::string("s"), 1);
    // ASSERT ends the test here if the optional is empty, so the next line does not dereference
    // nothing.
    ASSERT_TRUE(value);
    EXPECT_EQ(value->cast<std::string>(), "s");
}

TEST(converters, null_where_a_map_is_wanted_is_an_empty_map) {
    const PF::VariantList args = {PF::variant_detail::null()};
    EXPECT_TRUE(PF::convertArgumentSoft<PF::VariantMap>(args, 1).empty());
    // The same null gives an empty handle where an object is wanted, again without an error.
    EXPECT_FALSE(PF::convertArgumentSoft<PF::JSObjectPtr>(args, 1));
}

TEST(converters, page_errors_pass_through_as_script_errors) {
    auto array = fake_page_object::array("arr", {1, 2});
    // Counted from zero: element 0 reads normally and element 1 raises the page's error.
    array->failing_index = 1;
    const PF::VariantList args = {array};
    // invalid_arguments is itself a kind of script_error, so its handler has to come first; behind
    // the general one it would not be reached, and a wrapped page error would be judged by its
    // text alone.
    try {
        PF::detail::converter<PF::VariantList>::convert(args[0], 1);
        FAIL() << "no error";
    } catch (const PF::invalid_arguments& e) {
        FAIL() << "page error turned into invalid_arguments: " << e.what();
    } catch (const PF::script_error& e) {
        EXPECT_STREQ(e.what(), "The specified member does not exist: 1");
    }
}

TEST(converters, converted_values) {
    const auto page = boost::make_shared<fake_page_object>("opts");
    page->set("k", 3);
    const PF::VariantList args = {"12", 2.5, page};
    EXPECT_EQ(PF::convertArgumentSoft<int>(args, 1), 12);
    EXPECT_EQ(PF::convertArgumentSoft<std::string>(args, 2), "2.5");
    // The same 2.5 that gave the text "2.5" loses its fraction as an unsigned long.
    EXPECT_EQ(PF::convertArgumentSoft<unsigned long>(args, 2), 2u);
    // Compares pointers: the handle must refer to the very object that was passed in.
    EXPECT_EQ(PF::convertArgumentSoft<PF::JSObjectPtr>(args, 3), page);
    const PF::VariantMap map = PF::convertArgumentSoft<PF::VariantMap>(args, 3);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("k").cast<int>(), 3);
}
