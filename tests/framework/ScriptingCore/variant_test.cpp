/*
 * Checks the value semantics of PF::variant through its public interface: which type a stored
 * value ends up as, how strictly it comes back out, how copies and failed assignments behave, and
 * how values are ordered. The tests build on one another in meaning but share no variants, so they
 * can run in any order. Normalisation decides the held type, the held type decides which casts
 * succeed and how two variants compare, and that order is what makes a variant usable as a map or
 * set key.
 */
#include "ScriptingCore/variant.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "fake_objects.h"

using PF::variant;
using PF::variant_detail::empty;
using PF::variant_detail::null;
using namespace pf_test;

namespace {

// Sameness as std::map and std::set see it: neither value orders before the other. It is built
// from operator< alone, so NaN and 1.0 also count as equivalent.
bool equivalent(const variant& a, const variant& b) {
    return !(a < b) && !(b < a);
}

// A value whose copy can be made to fail, to watch a failed assignment.
struct fragile {
    // Static, so that a copy made deep inside a variant sees it too. A test that sets it has to
    // clear it again.
    static bool fail_copy;
    int n = 0;
    fragile() = default;
    fragile(const fragile& other) : n(other.n) {
        if (fail_copy) throw std::runtime_error("copy failed");
    }
    // Assignment ignores fail_copy; only copy construction can fail.
    fragile& operator=(const fragile&) = default;
    bool operator<(const fragile& other) const { return n < other.n; }
};
bool fragile::fail_copy = false;

}  // namespace

TEST(variant, undefined_null_and_values_are_distinct_states) {
    const variant nothing;
    const variant undefined = empty();
    const variant script_null = null();
    const variant zero = 0;

    EXPECT_TRUE(nothing.empty());
    EXPECT_FALSE(nothing.is_null());
    // A variant holding nothing reports void, which is also the source name a failed cast gives.
    EXPECT_TRUE(nothing.get_type() == typeid(void));
    EXPECT_TRUE(undefined.empty());
    EXPECT_FALSE(undefined.is_null());
    EXPECT_FALSE(script_null.empty());
    EXPECT_TRUE(script_null.is_null());
    EXPECT_FALSE(zero.empty());
    EXPECT_FALSE(zero.is_null());

    // Null is a value of its own in the ordering, so it cannot share a map key with either empty
    // state.
    EXPECT_FALSE(equivalent(script_null, undefined));
    EXPECT_FALSE(equivalent(script_null, nothing));
    EXPECT_TRUE(equivalent(nothing, variant()));
    EXPECT_TRUE(equivalent(script_null, variant(null())));
    // Null never becomes undefined or the other way round.
    EXPECT_THROW(script_null.cast<empty>(), PF::bad_variant_cast);
    // Each cast asks for the other state's exact type, so both must throw instead of converting.
    EXPECT_THROW(undefined.cast<null>(), PF::bad_variant_cast);
}

TEST(variant, stores_normalised_types) {
    const auto plugin = boost::make_shared<fake_api>("plugin");
    const auto page = boost::make_shared<fake_page_object>("page");
    const struct {
        const char* name;
        variant value;
        // A reference, because std::type_info cannot be copied; typeid results live until the
        // program ends, so it stays valid.
        const std::type_info& held;
    } cases[] = {
        {"C string", "abc", typeid(std::string)},
        {"char pointer", static_cast<const char*>("abc"), typeid(std::string)},
        {"wide C string", L"abc", typeid(std::wstring)},
        {"null C string", static_cast<const char*>(nullptr), typeid(null)},
        {"tribool true", boost::logic::tribool(true), typeid(bool)},
        {"tribool false", boost::logic::tribool(false), typeid(bool)},
        {"tribool indeterminate", boost::logic::tribool(boost::logic::indeterminate), typeid(bool)},
        {"derived page object", page, typeid(PF::JSObjectPtr)},
        {"JSObjectPtr", PF::JSObjectPtr(page), typeid(PF::JSObjectPtr)},
        {"derived plug-in object", plugin, typeid(PF::JSAPIPtr)},
        {"empty derived page handle", fake_page_object_ptr(), typeid(null)},
        {"empty derived plug-in handle", fake_api_ptr(), typeid(null)},
        {"empty JSObjectPtr", PF::JSObjectPtr(), typeid(null)},
        {"empty JSAPIPtr", PF::JSAPIPtr(), typeid(null)},
        {"long", 7L, typeid(long)},
        {"unsigned long", 7UL, typeid(unsigned long)},
        {"list", PF::VariantList{1, 2}, typeid(PF::VariantList)},
        {"map", PF::VariantMap{{"a", 1}}, typeid(PF::VariantMap)},
    };
    // The case name is printed on a mismatch, and EXPECT lets the remaining cases run.
    for (const auto& c : cases) EXPECT_TRUE(c.value.get_type() == c.held) << c.name;

    // Naming the argument type explicitly stores the same normal forms.
    const char* text = "abc";
    // One variant is reused on purpose: each assign must replace the type left by the one before.
    // The result of assign is queried directly, without a separate read of v.
    variant v;
    EXPECT_TRUE(v.assign<const char*>(text).get_type() == typeid(std::string));
    EXPECT_TRUE(v.assign<const wchar_t*>(L"abc").get_type() == typeid(std::wstring));
    EXPECT_TRUE(v.assign<boost::logic::tribool>(boost::logic::indeterminate).get_type() ==
                typeid(bool));
    // An empty handle becomes null, not an object type with nothing behind it.
    EXPECT_TRUE(v.assign<PF::JSObjectPtr>(PF::JSObjectPtr()).is_null());
    EXPECT_TRUE(v.assign<fake_page_object_ptr>(page).get_type() == typeid(PF::JSObjectPtr));
    EXPECT_TRUE(v.assign<fake_api_ptr>(plugin).get_type() == typeid(PF::JSAPIPtr));
    EXPECT_TRUE(v.assign<int>(5).get_type() == typeid(int));

    EXPECT_EQ(variant("abc").cast<std::string>(), "abc");
    EXPECT_EQ(variant(L"abc").cast<std::wstring>(), L"abc");
    EXPECT_TRUE(variant(boost::logic::tribool(true)).cast<bool>());
    // Indeterminate has no third state in a bool, so it is stored as false.
    EXPECT_FALSE(variant(boost::logic::tribool(boost::logic::indeterminate)).cast<bool>());
    // Compares handles, so this holds only if the cast returns the very object put in.
    EXPECT_EQ(variant(page).cast<PF::JSObjectPtr>(), page);
    EXPECT_EQ(variant(plugin).cast<PF::JSAPIPtr>(), plugin);
}

TEST(variant, strict_extraction_converts_nothing) {
    const variant five = 5;
    // Caught by hand because EXPECT_THROW would not let the test look at the type names carried by
    // the exception.
    try {
        five.cast<long>();
        FAIL() << "int extracted as long";
    } catch (const PF::bad_variant_cast& e) {
        EXPECT_STREQ(e.from, "int");
        EXPECT_STREQ(e.to, "long");
    }
    // The same value does convert when asked to: convert_cast turns the int 5 into a long, where
    // cast insists on the held type.
    EXPECT_EQ(five.convert_cast<long>(), 5);
    // The text was stored as std::string, so even the type it was built from cannot be extracted.
    EXPECT_THROW(variant("abc").cast<const char*>(), PF::bad_variant_cast);
    try {
        variant().cast<int>();
        FAIL() << "nothing extracted as int";
    } catch (const PF::bad_variant_cast& e) {
        EXPECT_STREQ(e.from, "void");
    }
}

TEST(variant, copies_are_independent_values) {
    variant original = PF::VariantList{1, std::string("a")};
    variant copy = original;
    original = 3;  // re-assigning one leaves the other
    // ASSERT ends the test here on a mismatch, since the cast below would throw.
    ASSERT_TRUE(copy.is_of_type<PF::VariantList>());
    EXPECT_EQ(copy.cast<PF::VariantList>().size(), 2u);

    const auto page = boost::make_shared<fake_page_object>("page");
    const variant a = page;
    const variant b = a;
    // Copying a variant copies the handle and not the object: both lead to the same address.
    EXPECT_EQ(b.cast<PF::JSObjectPtr>().get(), page.get());  // handles share the object
}

TEST(variant, failed_assignment_keeps_the_old_value) {
    variant v = std::string("kept");
    fragile f;
    // Set only around the one assignment. EXPECT_THROW catches the exception, so the line that
    // clears the flag is reached.
    fragile::fail_copy = true;
    EXPECT_THROW(v = f, std::runtime_error);
    fragile::fail_copy = false;
    ASSERT_TRUE(v.is_of_type<std::string>());
    EXPECT_EQ(v.cast<std::string>(), "kept");
    // The kept value must still compare normally, not merely report its old type.
    EXPECT_FALSE(v < variant(std::string("kept")));
}

TEST(variant, orders_values_of_one_type_by_value) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto page = boost::make_shared<fake_page_object>("p");
    const auto other = boost::make_shared<fake_page_object>("q");
    // less is the expected lhs < rhs and greater the expected rhs < lhs; both false means
    // equivalent. Strings go by byte, so "B" (66) comes before "a" (97). A shorter list precedes
    // its extension, and in maps the key decides before the value: {"a", 9} comes before {"b", 0}.
    // Lists with elements of different types fall back on the type names of those elements.
    const struct {
        const char* name;
        variant lhs, rhs;
        bool less, greater;
    } cases[] = {
        {"int", 1, 2, true, false},
        {"equal ints", 2, 2, false, false},
        {"bool", false, true, true, false},
        {"double", 0.5, 1.5, true, false},
        {"nan", nan, 1.0, false, false},
        {"string by byte", "B", "a", true, false},
        {"string prefix", "ab", "abc", true, false},
        {"wide string", L"a", L"b", true, false},
        {"unsigned long", 1UL, 4294967296UL, true, false},
        {"list element", PF::VariantList{1, 2}, PF::VariantList{1, 3}, true, false},
        {"list prefix", PF::VariantList{1}, PF::VariantList{1, 0}, true, false},
        {"list of mixed", PF::VariantList{1}, PF::VariantList{"x"},
         std::strcmp(typeid(int).name(), typeid(std::string).name()) < 0,
         std::strcmp(typeid(int).name(), typeid(std::string).name()) > 0},
        {"map key", PF::VariantMap{{"a", 9}}, PF::VariantMap{{"b", 0}}, true, false},
        {"map value", PF::VariantMap{{"a", 1}}, PF::VariantMap{{"a", 2}}, true, false},
        {"same page object", page, PF::JSObjectPtr(page), false, false},
        {"two nulls", null(), null(), false, false},
        {"two empties", empty(), empty(), false, false},
        {"two nothings", variant(), variant(), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.lhs < c.rhs, c.less) << c.name;
        EXPECT_EQ(c.rhs < c.lhs, c.greater) << c.name;
    }
    // Two different objects are ordered one way or the other, consistently.
    EXPECT_NE(variant(page) < variant(other), variant(other) < variant(page));
}

TEST(variant, orders_different_types_by_type_name) {
    const variant values[] = {variant(), empty(),           null(),          1, 1L, 1.0, true, "1",
                              L"1",      PF::VariantList{}, PF::VariantMap{}};
    for (const variant& a : values) {
        for (const variant& b : values) {
            // Skips each value against itself; order within one type is covered by the previous
            // test.
            if (a.get_type() == b.get_type()) continue;
            // The names differ between compilers, so the expected order is computed with strcmp
            // and not written down. Where int is "i" and long is "l", for instance, 1 comes before
            // 1L.
            EXPECT_EQ(a < b, std::strcmp(a.get_type().name(), b.get_type().name()) < 0)
                << a.get_type().name() << " vs " << b.get_type().name();
        }
    }
    // A number never compares with a text by value: 1 and "0" keep their type blocks.
    const bool int_block_first = std::strcmp(typeid(int).name(), typeid(std::string).name()) < 0;
    // By value "0" would come before 1; the expected result depends on the type names alone.
    EXPECT_EQ(variant(1) < variant("0"), int_block_first);
}

TEST(variant, serves_as_map_key) {
    const auto page = boost::make_shared<fake_page_object>("page");
    std::map<variant, int> keys;
    keys[1] = 1;
    keys[1L] = 2;  // another type: another key
    keys["1"] = 3;
    keys[null()] = 4;
    keys[empty()] = 5;
    // A key separate from empty(), although both report empty().
    keys[variant()] = 6;
    keys[page] = 7;
    keys[PF::JSObjectPtr(page)] = 8;  // the same object: the same key
    keys[PF::VariantList{1, 2}] = 9;
    keys[PF::VariantList{1, 2}] = 10;
    // Ten assignments make eight keys: the second page handle and the second equal list each
    // overwrite an entry. The size is checked before the lookups below, because operator[] would
    // add an entry for a key it does not find.
    EXPECT_EQ(keys.size(), 8u);
    EXPECT_EQ(keys[variant(page)], 8);
    EXPECT_EQ(keys[null()], 4);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(keys[(PF::VariantList{1, 2})], 10);

    // The repeated 1 is dropped, and the smallest value comes first.
    const std::set<variant> values = {3, 1, 2, 1};
    EXPECT_EQ(values.size(), 3u);
    EXPECT_EQ(values.begin()->cast<int>(), 1);
}

TEST(variant, can_be_type_tells_whether_a_conversion_succeeds) {
    EXPECT_TRUE(variant(5).can_be_type<int>());
    EXPECT_TRUE(variant("5").can_be_type<int>());
    EXPECT_FALSE(variant("x").can_be_type<int>());
    // Null converts to an object handle, while a plug-in object does not pass for a page object.
    EXPECT_TRUE(variant(null()).can_be_type<PF::JSObjectPtr>());
    EXPECT_FALSE(variant(boost::make_shared<fake_api>("a")).can_be_type<PF::JSObjectPtr>());
}
