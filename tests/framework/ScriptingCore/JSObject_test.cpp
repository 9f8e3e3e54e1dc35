/*
 * Checks how GetArrayValues and GetObjectValues copy the elements and members of a page object
 * into C++ containers, with fake_page_object playing the page. Each test builds a fake, reads it
 * into a container that may already hold something, and compares the container's rendered text.
 * Reads that are expected to fail run inside ending(), which turns the exception into text. The
 * container is declared outside that call, so whatever was stored before the failure can still be
 * checked.
 */
#include "ScriptingCore/JSObject.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <limits>
#include <string>
#include <typeinfo>

#include "ScriptingCore/type_name.h"
#include "fake_objects.h"
#include "render.h"

using PF::variant;
using namespace pf_test;

namespace {

// Runs f and describes how it ended: "ok", "script_error:<text>" for exactly a plain
// script_error, "bad_variant_cast:<to>/<from>", or "other".
template <class F>
std::string ending(F f) {
    try {
        f();
        return "ok";
    } catch (const PF::script_error& e) {
        // The handler also takes classes derived from script_error; typeid on the reference gives
        // the thrown object's own type and tells them apart.
        if (typeid(e) != typeid(PF::script_error)) return std::string("kind of script_error");
        return std::string("script_error:") + e.what();
    } catch (const PF::bad_variant_cast& e) {
        return std::string("bad_variant_cast:") + e.to + "/" + e.from;
    } catch (...) {
        return "other";
    }
}

// Expected text in the order ending() uses: the wanted type first, then the type that was held.
std::string bad_cast(const std::type_info& to, const std::type_info& from) {
    return std::string("bad_variant_cast:") + PF::readable_type_name(to) + "/" +
           PF::readable_type_name(from);
}

}  // namespace

TEST(JSObject, array_elements_are_appended_in_order) {
    const auto array = fake_page_object::array("arr", {1, std::string("2"), 3.7});
    // Starts with an element of its own, so the result shows that reading appends and does not
    // replace.
    PF::VariantList list = {0};
    PF::JSObject::GetArrayValues(array, list);
    EXPECT_EQ(render(list), "[0,1,\"2\",3.7]");

    // Elements convert to the vector's type on the way: "2" becomes 2, and 3.7 loses its fraction
    // and becomes 3.
    std::vector<unsigned long> numbers = {9};
    PF::JSObject::GetArrayValues(array, numbers);
    EXPECT_EQ(render(numbers), "[9,1,2,3]");

    const auto a = boost::make_shared<fake_page_object>("a");
    const auto b = fake_page_object::array("b", {});
    // The null in the middle becomes an empty handle but still takes a place, so three elements in
    // give three out.
    const auto objects_array = fake_page_object::array("objs", {a, PF::variant_detail::null(), b});
    std::vector<PF::JSObjectPtr> objects;
    PF::JSObject::GetArrayValues(objects_array, objects);
    EXPECT_EQ(render(objects), "[page:a,none,page:b]");
}

TEST(JSObject, array_lengths) {
    const struct {
        const char* name;
        // Any variant can be given as the length, and it is read as a long: 2.9 gives 2 elements,
        // "3" gives 3, and -4 gives none.
        variant length;
        std::string result;  // list after reading, or how the read ended
    } cases[] = {
        {"zero", 0, "[]"},
        {"negative", -4, "[]"},
        {"fraction", 2.9, "[\"e0\",\"e1\"]"},
        {"numeric text", "3", "[\"e0\",\"e1\",\"e2\"]"},
        {"missing", PF::variant_detail::empty(),
         bad_cast(typeid(long), typeid(PF::variant_detail::empty))},
        {"text", "many", bad_cast(typeid(long), typeid(std::string))},
        {"nan", std::numeric_limits<double>::quiet_NaN(), bad_cast(typeid(long), typeid(double))},
        {"beyond long", 1e300, bad_cast(typeid(long), typeid(double))},
        {"over the limit", PF::JSObject::max_array_length + 1,
         "script_error:Array length 1048577 exceeds the limit of 1048576"},
        {"largest page array", 4294967295.0,
         "script_error:Array length 4294967295 exceeds the limit of 1048576"},
    };
    for (const auto& c : cases) {
        const auto array = fake_page_object::array("arr", {"e0", "e1", "e2"});
        // set() on a name already present leaves the earlier value reported too, so the length
        // from array() has to go first. The elements stay readable by index.
        array->properties.clear();
        array->set("length", c.length);
        PF::VariantList list;
        const std::string how = ending([&] { PF::JSObject::GetArrayValues(array, list); });
        EXPECT_EQ(how == "ok" ? render(list) : how, c.result) << c.name;
        // A refused length is refused before any element is read.
        if (how != "ok") {
            EXPECT_EQ(array->index_reads, 0) << c.name;
        }
    }
}

TEST(JSObject, array_failures_keep_the_elements_read_before) {
    const auto negative = fake_page_object::array("arr", {5, -1, 7});
    // 5 converts and is stored, then -1 does not fit an unsigned long and ends the read, so 7 is
    // not stored.
    std::vector<unsigned long> numbers;
    EXPECT_EQ(ending([&] { PF::JSObject::GetArrayValues(negative, numbers); }),
              bad_cast(typeid(unsigned long), typeid(int)));
    EXPECT_EQ(render(numbers), "[5]");

    // A page failure arrives as a plain script_error with the page's text.
    const auto failing = fake_page_object::array("arr", {5, 6, 7});
    // The index counts from zero: elements 0 and 1, the values 5 and 6, arrive before the failure.
    failing->failing_index = 2;
    PF::VariantList list;
    EXPECT_EQ(ending([&] { PF::JSObject::GetArrayValues(failing, list); }),
              "script_error:The specified member does not exist: 2");
    EXPECT_EQ(render(list), "[5,6]");

    // failing_index is still 2, but the length is read before any element, so the error names
    // "length".
    failing->failing_name = "length";
    EXPECT_EQ(ending([&] { PF::JSObject::GetArrayValues(failing, list); }),
              "script_error:The specified member does not exist: length");
}

TEST(JSObject, object_members_are_inserted_without_overwriting) {
    const auto object = boost::make_shared<fake_page_object>("opts");
    object->set("index", 1);
    object->set("name", "page");
    object->set("index", 2);  // a name the page reports twice: the first value stays
    // The caller's own "name" is there first, so the page's value "page" must not replace it.
    PF::VariantMap map = {{"name", "kept"}};
    PF::JSObject::GetObjectValues(object, map);
    EXPECT_EQ(render(map), "{index:1,name:\"kept\"}");

    // "index" comes before "name", so it is already in the map when the read of "name" fails.
    object->failing_name = "name";
    PF::VariantMap partial;
    EXPECT_EQ(ending([&] { PF::JSObject::GetObjectValues(object, partial); }),
              "script_error:The specified member does not exist: name");
    EXPECT_EQ(render(partial), "{index:1}");
}

TEST(JSObject, empty_handles_read_as_nothing) {
    // An empty handle raises no error and leaves the container as it was: the single element
    // survives.
    PF::VariantList list = {1};
    PF::JSObject::GetArrayValues(PF::JSObjectPtr(), list);
    EXPECT_EQ(list.size(), 1u);
    PF::VariantMap map;
    PF::JSObject::GetObjectValues(PF::JSObjectPtr(), map);
    EXPECT_TRUE(map.empty());
}
