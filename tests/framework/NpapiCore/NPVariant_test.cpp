/*
 * Checks how values cross between the module's variant and the browser's NPVariant, in both
 * directions. Most tests walk a table: getNPVariant fills a browser value, which `take` turns into
 * text and gives up, or getVariant reads a browser value, whose kind and content are then
 * compared. Values that become page objects are checked through the page's own JSON or by counting
 * references. A value filled by getNPVariant has to be given up once through `take`, while one
 * built by hand from local bytes only borrows them.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <functional>
#include <string>
#include <vector>

#include "NpapiCore/NPObjectAPI.h"
#include "bridge_api.h"
#include "bridge_fixture.h"
#include "support/fake_host.h"
#include "support/fake_page_object.h"
#include "support/log_capture.h"

namespace bridge_test {
namespace {

using PF::variant;
using PF::VariantList;
using PF::VariantMap;

// The two helpers look at a converted value from either side: to_browser at the raw NPVariant,
// json at what page script finds.
class conversion : public bridge_fixture {
protected:
    // A value to the browser, as the browser receives it.
    std::string to_browser(const variant& value) {
        // Starts as void, so the variable holds a defined value before the host writes to it.
        NPVariant result = none();
        host()->getNPVariant(&result, value);
        return take(result);
    }
    // A value of page script, as JSON of the page.
    std::string json(const variant& value) {
        const PF::JSObjectPtr window = host()->windowObject();
        // Stored on the window first, so that stringify gets the value as page script would read
        // it.
        window->SetProperty("converted", value);
        const auto JSON = window->GetProperty("JSON").convert_cast<PF::JSObjectPtr>();
        return JSON->Invoke("stringify", VariantList{window->GetProperty("converted")})
            .convert_cast<std::string>();
    }
};

TEST_F(conversion, gives_every_held_type_its_browser_value) {
    struct to_case {
        const char* name;
        variant value;
        const char* expected;
    };
    // The temporary is the only owner and ends with this statement, so the weak reference has
    // expired before the table is built.
    const PF::JSAPIWeakPtr expired = bridge_api::make();
    // Integers up to int cross as Int32; from unsigned int upwards they cross as decimal text
    // however small they are, so 7u gives "String 7". Types the conversion does not know become
    // Void without an error. The least long long is written as a subtraction because
    // 9223372036854775808 does not fit a long long literal.
    const to_case cases[] = {
        {"nothing", variant(), "Void"},
        {"empty", variant(PF::variant_detail::empty()), "Void"},
        {"null", variant(PF::variant_detail::null()), "Null"},
        {"bool", true, "Bool true"},
        {"char", 'A', "Int32 65"},
        {"unsigned char", static_cast<unsigned char>(200), "Int32 200"},
        {"short", static_cast<short>(-5), "Int32 -5"},
        {"unsigned short", static_cast<unsigned short>(65535), "Int32 65535"},
        {"int", -7, "Int32 -7"},
        {"unsigned int", 7u, "String 7"},
        {"long", -1L, "String -1"},
        {"unsigned long", 5000000000UL, "String 5000000000"},
        {"long long", -3LL, "String -3"},
        {"long long, least", static_cast<long long>(-9223372036854775807LL - 1),
         "String -9223372036854775808"},
        {"unsigned int, zero", 0u, "String 0"},
        {"unsigned long long", 18446744073709551615ULL, "String 18446744073709551615"},
        {"float", 1.5f, "Double 1.5"},
        {"double", 2.25, "Double 2.25"},
        {"string", std::string("text"), "String text"},
        {"wide string", std::wstring(L"gr\u00fc\u00df"), "String gr\xc3\xbc\xc3\x9f"},
        {"signed char", static_cast<signed char>(1), "Void"},
        {"wchar_t", L'x', "Void"},
        {"long double", 1.0L, "Void"},
        {"a type without a row", std::vector<std::string>{"a"}, "Void"},
        {"an expired weak reference", expired, "Null"},
        {"an empty handle", PF::JSObjectPtr(), "Null"},
    };
    for (const to_case& c : cases) EXPECT_EQ(to_browser(c.value), c.expected) << c.name;
}

TEST_F(conversion, text_keeps_every_byte) {
    NPVariant result = none();
    // The length is given because a std::string built from the bare literal would end at the NUL
    // after one byte.
    host()->getNPVariant(&result, std::string("a\0b", 3));
    ASSERT_EQ(result.type, NPVariantType_String);
    // Read by the stated length; reading up to a terminator would give "a" alone.
    EXPECT_EQ(
        std::string(result.value.stringValue.UTF8Characters, result.value.stringValue.UTF8Length),
        std::string("a\0b", 3));
    take(result);

    // The X lies past the stated length of 3, so a reader that ignored the length would bring it
    // along.
    const char bytes[] = {'a', '\0', 'b', 'X'};
    NPVariant text;
    // The macro only points at `bytes`, so this value owns nothing and must not go to `take`.
    STRINGN_TO_NPVARIANT(bytes, 3, text);
    EXPECT_EQ(host()->getVariant(&text).cast<std::string>(), std::string("a\0b", 3));
}

// Page text reaches the module as valid UTF-8: each maximal invalid subpart becomes one U+FFFD,
// as browsers decode; an encoded surrogate, WebKit's form of a lone surrogate of page text, is
// one U+FFFD, as the project's browser gives it.
TEST_F(conversion, browser_text_becomes_valid_utf8) {
    // U+FFFD itself in UTF-8, three bytes.
    const std::string R = "\xEF\xBF\xBD";
    // Counting the marks: in E2 82 x the 82 may follow E2, so the cut sequence is one subpart and
    // gives one mark. In E0 80 AF the 80 may not follow E0, so each byte stands alone and gives
    // three. ED A0 80 is a whole encoded surrogate and gives one, but ED A0 cut short gives two,
    // since A0 may not follow ED in valid UTF-8.
    struct text_case {
        const char* name;
        // Some literals are written in two pieces because a hex escape takes in every hex digit
        // after it: "\x80b" would be read as one escape, not as a byte and a letter.
        std::string bytes;
        std::string expected;
    };
    // clang-format off
    const text_case cases[] = {
        {"plain", "abc", "abc"},
        {"every length", "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"the edges of the valid forms",
         "\xC2\x80\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         "\xC2\x80\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"a NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"a lone high surrogate", "a\xED\xA0\x80" "b", "a" + R + "b"},
        {"a lone low surrogate", "a\xED\xBF\xBF" "b", "a" + R + "b"},
        {"a pair of encoded surrogates", "\xED\xA0\xBD\xED\xB8\x80", R + R},
        {"a surrogate cut short", "\xED\xA0" "x", R + R + "x"},
        {"overlong, two bytes", "\xC0\xAF\xC1\xBF", R + R + R + R},
        {"overlong, three bytes", "\xE0\x80\xAF", R + R + R},
        {"overlong, four bytes", "\xF0\x80\x80\xAF", R + R + R + R},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"a lead past F4", "\xF5\x80\x80\x80", R + R + R + R},
        {"bytes that start nothing", "\x80" "a\xBF\xFE\xFF", R + "a" + R + R + R},
        {"cut before a letter", "\xE2\x82" "x\xF0\x9F\x98" "y", R + "x" + R + "y"},
        {"cut at the end", "ab\xF0\x9F\x98", "ab" + R},
        {"cut before a new sequence", "\xE2\xC3\xA9", R + "\xC3\xA9"},
        {"cut sequences and strays in a row", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
         "a" + R + R + R + "b" + R + "c" + R + R + "d"},
    };
    // clang-format on
    for (const text_case& c : cases) {
        NPVariant value;
        // Borrows the bytes of the case, which outlive the call, so there is nothing to release.
        STRINGN_TO_NPVARIANT(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), value);
        EXPECT_EQ(::testing::PrintToString(host()->getVariant(&value).cast<std::string>()),
                  ::testing::PrintToString(c.expected))
            << c.name;
    }
}

TEST_F(conversion, reads_every_browser_value) {
    struct from_case {
        NPVariant value;
        const char* kind;
        variant expected;
    };
    NPVariant unknown = none();
    // NPVariantType ends at Object, which is 6, so this type matches no known one; it is expected
    // to read as an empty value.
    unknown.type = static_cast<NPVariantType>(7);
    const from_case cases[] = {
        {none(), "void", variant()},
        {null(), "null", variant(PF::variant_detail::null())},
        {[] {
             // The macro assigns to an existing variable, so a lambda called on the spot makes the
             // value for the table.
             NPVariant b;
             BOOLEAN_TO_NPVARIANT(true, b);
             return b;
         }(),
         "bool", true},
        {int32(-3), "int", -3},
        {number(2.5), "double", 2.5},
        {text("t\xc3\xa9"), "string", std::string("t\xc3\xa9")},
        {unknown, "void", variant()},
        {object(nullptr), "null", variant(PF::variant_detail::null())},
    };
    for (const from_case& c : cases) {
        const variant got = host()->getVariant(&c.value);
        // The kind is checked apart from the value, so that a right number held in the wrong type
        // would still show.
        EXPECT_EQ(kind_of(got), c.kind) << c.kind;
        EXPECT_TRUE(got == c.expected) << c.kind;
    }
    // Kept out of the table because the result is a new handle, with no ready value to compare it
    // with.
    const NPVariant window = object(host()->windowObject()->getNPObject());
    EXPECT_EQ(kind_of(host()->getVariant(&window)), "page");  // a page object: a handle
}

TEST_F(conversion, values_make_the_round_trip) {
    // Includes the largest Int32, an empty string, which must stay a string and not turn into
    // nothing, and both null and void, which must stay apart.
    const variant values[] = {true,
                              false,
                              0,
                              -7,
                              2147483647,
                              0.5,
                              -1e300,
                              std::string(""),
                              std::string("h\xc3\xa9 \xf0\x9f\x98\x80"),
                              variant(PF::variant_detail::null()),
                              variant()};
    for (const variant& value : values) {
        NPVariant browser = none();
        host()->getNPVariant(&browser, value);
        const variant back = host()->getVariant(&browser);
        // The browser value is given up before the comparison, so `back` must not depend on its
        // memory.
        take(browser);
        EXPECT_EQ(kind_of(back), kind_of(value)) << kind_of(value);
        EXPECT_TRUE(back == value) << kind_of(value);
    }
}

TEST_F(conversion, lists_and_maps_become_page_arrays_and_objects) {
    EXPECT_EQ(json(VariantList{1, VariantList{2, 3}}), "[1,[2,3]]");
    // Filled as b, then a, yet the page gets a first: the order is that of the map and not of the
    // insertion.
    VariantMap map;
    map["b"] = 2;
    map["a"] = VariantList{std::string("x")};
    EXPECT_EQ(json(map), "{\"a\":[\"x\"],\"b\":2}");  // keys set in their order
    EXPECT_EQ(json(VariantList()), "[]");
    // And back: a page array reads as a list.
    host()->windowObject()->SetProperty("converted", VariantList{1, std::string("two")});
    const VariantList read =
        host()->windowObject()->GetProperty("converted").convert_cast<VariantList>();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].convert_cast<std::string>(), "two");
}

TEST_F(conversion, a_scriptable_object_crosses_as_one_page_visible_object) {
    const bridge_api::ptr api = bridge_api::make();
    NPVariant first = none();
    NPVariant second = none();
    host()->getNPVariant(&first, PF::JSAPIPtr(api));
    host()->getNPVariant(&second, PF::JSAPIPtr(api));
    ASSERT_EQ(first.type, NPVariantType_Object);
    EXPECT_EQ(first.value.objectValue, second.value.objectValue);
    // Both conversions give the same object, and each adds a reference of its own, so two calls of
    // `take` are due.
    EXPECT_EQ(references(first.value.objectValue), 2u);
    // Back in: a handle that links to the scriptable object itself.
    const variant back = host()->getVariant(&first);
    EXPECT_EQ(back.convert_cast<PF::JSAPIPtr>(), PF::JSAPIPtr(api));
    take(first);
    take(second);
}

TEST_F(conversion, the_page_keeps_a_scriptable_object_alive_unless_given_weakly) {
    bridge_api::ptr kept = bridge_api::make();
    const PF::JSAPIWeakPtr kept_weak = kept;
    NPVariant strong = none();
    host()->getNPVariant(&strong, PF::JSAPIPtr(kept));
    // Drops the test's own pointer; what keeps the object alive now is the page-visible object
    // alone.
    kept.reset();
    EXPECT_FALSE(kept_weak.expired());  // the page holds it
    // Gives up the last browser reference, and the page-visible object lets go of the scriptable
    // one with it.
    take(strong);
    EXPECT_TRUE(kept_weak.expired());

    bridge_api::ptr weak_one = bridge_api::make();
    const PF::JSAPIWeakPtr weak = weak_one;
    NPVariant held = none();
    // Passing the weak pointer itself is what selects the weak link; the page-visible object is
    // made all the same.
    host()->getNPVariant(&held, weak);
    weak_one.reset();
    EXPECT_TRUE(weak.expired());  // the page does not
    take(held);
}

TEST_F(conversion, a_page_object_goes_back_as_itself) {
    NPObject* window = host()->windowObject()->getNPObject();
    const uint32_t before = references(window);
    // Borrows the pointer without retaining it, so it has no part in the count below.
    const NPVariant in = object(window);
    const variant handle = host()->getVariant(&in);
    NPVariant out = none();
    host()->getNPVariant(&out, handle);
    EXPECT_EQ(out.value.objectValue, window);
    EXPECT_EQ(references(window), before + 2);  // the handle's and the result's
    take(out);
}

TEST_F(conversion, another_page_object_handle_gets_a_page_visible_object) {
    // This handle is a JSObject that does not come from the browser, so there is no browser object
    // to unwrap and it crosses like any scriptable object.
    const auto fake = tirov_test::fake_page_object::make("f", tirov_test::fake_host::make());
    NPVariant out = none();
    host()->getNPVariant(&out, PF::JSObjectPtr(fake));
    EXPECT_EQ(take(out), "Object");
}

TEST_F(conversion, text_without_browser_memory_crosses_as_undefined) {
    tirov_test::log_capture log(PF::Log::LogLevel_Error);
    NPNetscapeFuncs table = page().browser();
    // A lambda without captures converts to the plain function pointer the table needs.
    table.memalloc = [](uint32_t) -> void* { return nullptr; };
    linked_module::module().setNetscapeFuncs(&table);
    // Starts as text so that the Void below proves the failed conversion wrote its result. The
    // starting text is borrowed and needs no release.
    NPVariant result = text("left alone");
    host()->getNPVariant(&result, std::string("text"));
    // The module is shared, so the page's table goes back before the local one ends and before
    // `take` needs the browser.
    linked_module::module().setNetscapeFuncs(&page().browser());
    EXPECT_EQ(take(result), "Void");
    EXPECT_NE(log.text().find("No browser memory for a text of 4 bytes"), std::string::npos)
        << log.text();
}

}  // namespace
}  // namespace bridge_test
