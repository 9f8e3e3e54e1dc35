/*
 * Runs variant conversions against tables of expected results. A fixed set of named sources,
 * covering plain values, texts, containers and page or plug-in objects, is converted to each
 * target, and the outcome is compared as text with a table cell. Cells are short; expected()
 * expands the failure cells into full type names before the comparison. Smaller tests after the
 * matrix cover the narrower number types, number formatting, the words that mean true, the names
 * in a failure, and targets that are extracted without conversion. The expected numbers need a
 * 64-bit long and a signed char.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <typeinfo>

#include "ScriptingCore/JSObject.h"
#include "ScriptingCore/type_name.h"
#include "ScriptingCore/variant.h"
#include "fake_objects.h"
#include "render.h"

using PF::variant;
using namespace pf_test;

namespace {

// Maps the short keys used in failure cells to types. Storing addresses is fine because type_info
// objects live until the program ends. A new key is needed here before a cell can name another
// type.
const std::map<std::string, const std::type_info*>& type_keys() {
    static const std::map<std::string, const std::type_info*> keys = {
        {"string", &typeid(std::string)},
        {"char", &typeid(char)},
        {"schar", &typeid(signed char)},
        {"uchar", &typeid(unsigned char)},
        {"short", &typeid(short)},
        {"ushort", &typeid(unsigned short)},
        {"int", &typeid(int)},
        {"uint", &typeid(unsigned int)},
        {"long", &typeid(long)},
        {"ulong", &typeid(unsigned long)},
        {"llong", &typeid(long long)},
        {"ullong", &typeid(unsigned long long)},
        {"float", &typeid(float)},
        {"double", &typeid(double)},
        {"empty", &typeid(PF::variant_detail::empty)},
        {"JSObject", &typeid(PF::JSObject)},
        {"JSAPI", &typeid(PF::JSAPI)},
        {"JSObjectPtr", &typeid(PF::JSObjectPtr)},
        {"JSAPIPtr", &typeid(PF::JSAPIPtr)},
    };
    return keys;
}

// A table cell in canonical form: a value as render() writes it, or "!to[/from]" with type keys
// for a failure (from defaults to the source's held type).
std::string expected(const std::string& cell, const variant& source) {
    // A leading exclamation mark is what marks a failure, so a successful result that starts with
    // one can't be written in a table.
    if (cell.empty() || cell[0] != '!') return cell;
    // For "!long/empty" the slash is at index 5, so the target is the 4 characters from index 1,
    // "long", and the source key is "empty". Without a slash the target runs to the end of the
    // cell.
    const std::size_t slash = cell.find('/');
    const std::string to =
        cell.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::type_info* from = &source.get_type();
    // A named source is needed when the failure arises in a value read on the way, not in the
    // variant itself. at() throws on an unknown key, so a misspelt cell fails the test rather than
    // passing unnoticed.
    if (slash != std::string::npos) from = type_keys().at(cell.substr(slash + 1));
    // This has to match the text outcome() builds for a failed conversion. The cell "!ulong" for a
    // variant holding the int -5 becomes "!unsigned long/int".
    return std::string("!") + PF::readable_type_name(*type_keys().at(to)) + "/" +
           PF::readable_type_name(*from);
}

// NaN is unequal even to itself, so the tables compare its rendered text, "nan", and not the
// number.
const double not_a_number = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The sources of the matrix, one per state worth telling apart.
struct sources {
    fake_api_ptr plugin = boost::make_shared<fake_api>("plugin");
    // The three elements differ in type on purpose: read as unsigned longs they give [1,2,3], with
    // the text parsed and 3.7 truncated.
    fake_page_object_ptr array = fake_page_object::array("arr", {1, std::string("2"), 3.7});
    fake_page_object_ptr options = boost::make_shared<fake_page_object>("opts");
    fake_page_object_ptr wrapper = boost::make_shared<fake_page_object>("wrapper");
    fake_api_ptr inner = boost::make_shared<fake_api>("inner");

    // The keys are set in the order b, a, while the expected map is {a:"x",b:2}, so the result
    // doesn't depend on the order of setting. Giving the wrapper an inner object makes its two
    // object targets differ: JSObjectPtr yields the wrapper and JSAPIPtr yields the inner plug-in
    // object.
    sources() {
        options->set("b", 2);
        options->set("a", std::string("x"));
        wrapper->inner = inner;
    }

    // Builds the named variants afresh on each call. The names are the keys by which the table
    // rows find their source, so renaming one means changing its rows too. The plug-in object
    // behind the weak entry is owned by this struct, which is why that entry still resolves to it.
    std::map<std::string, variant> by_name() const {
        PF::JSAPIWeakPtr expired;
        {
            // The only owner ends with this block, so the weak pointer outlives its object. Object
            // and container targets then treat it like null, while number and text targets fail.
            auto gone = boost::make_shared<fake_api>("gone");
            expired = gone;
        }
        // A std::map drops a repeated key without a word, so a name used twice here would lose a
        // source; the count check against scalar_rows would show it.
        return {
            {"nothing", variant()},
            {"empty", PF::variant_detail::empty()},
            {"null", PF::variant_detail::null()},
            {"true", true},
            {"false", false},
            {"int -5", -5},
            {"int 2", 2},
            {"long 2^40", 1099511627776L},
            {"ulong 2^32", 4294967296UL},
            {"ulong max", std::numeric_limits<unsigned long>::max()},
            {"double 0.5", 0.5},
            {"double -0.9", -0.9},
            {"double -1", -1.0},
            {"double 1.9", 1.9},
            {"double int max .9", 2147483647.9},
            {"double int max+1", 2147483648.0},
            {"double 2^63", 9223372036854775808.0},
            {"double -2^63", -9223372036854775808.0},
            {"double nan", not_a_number},
            {"double inf", inf},
            {"double -inf", -inf},
            {"float 2.5", 2.5f},
            {"text 42", "42"},
            {"text blank 7", " 7"},
            {"text 12abc", "12abc"},
            {"text 1e3", "1e3"},
            {"text abc", "abc"},
            {"text empty", ""},
            {"text -1", "-1"},
            {"text blank -1", " -1"},
            {"text -0", "-0"},
            {"text 11 nines", "99999999999"},
            {"text 2^64", "18446744073709551616"},
            {"text 1e999", "1e999"},
            {"text nan", "nan"},
            {"text YES", "YES"},
            {"text true blank", "true "},
            {"text on", "on"},
            {"wide 42", L"42"},
            {"wide Yes", L"Yes"},
            {"wide surrogate", std::wstring(1, wchar_t(0xD800))},
            {"char A", 'A'},
            {"uchar 65", static_cast<unsigned char>(65)},
            {"schar 65", static_cast<signed char>(65)},
            {"short -3", static_cast<short>(-3)},
            {"list", PF::VariantList{1, std::string("2")}},
            {"map", PF::VariantMap{{"a", 1}}},
            {"page array", array},
            {"page object", options},
            {"plugin object", plugin},
            {"page wraps plugin", wrapper},
            {"weak plugin", PF::JSAPIWeakPtr(plugin)},
            {"weak expired", expired},
            {"error handle", boost::make_shared<PF::script_error>("e")},
        };
    }
};

// One source with its expected result for each scalar target. The cells go through expected(),
// apart from the last one, which is compared almost as it stands.
struct scalar_row {
    const char* source;
    const char* text;
    // Numbers are judged after conversion to long, so 0.5 becomes 0 and gives false, and a number
    // too large for long fails with long as the named target. Texts are matched against a list of
    // words instead, so "42" is false although the number 2 is true.
    const char* boolean;
    // A double is truncated toward zero before the range test: 2147483647.9 gives 2147483647,
    // while 2147483648.0 fails. A text yields its leading integer, so "12abc" gives 12 and "1e3"
    // gives 1.
    const char* to_int;
    const char* to_long;
    // Negative numbers and texts fail instead of wrapping round, but -0.9 truncates to 0 and
    // passes. 2^63 fits here and not in a long.
    const char* to_ulong;
    // The whole number syntax counts here, so "1e3" is 1000 and "1e999" fails as out of range. The
    // largest unsigned long becomes 18446744073709551616, since a double has 53 bits of precision
    // and rounds it up to 2^64.
    const char* to_double;
    // Follows the bool column except for empty and null sources, which are indeterminate where
    // bool fails.
    const char* tribool;
    // Empty and null sources give none; other sources come back wrapped with their own held type,
    // including those no scalar target accepts.
    const char* optional;
};

// clang-format off
const scalar_row scalar_rows[] = {
    // source              text             bool     int           long         ulong         double         tribool  optional
    {"nothing",            "!string",       "!long", "!int",       "!long",     "!ulong",     "!double",     "indeterminate", "none"},
    {"empty",              "!string",       "!long", "!int",       "!long",     "!ulong",     "!double",     "indeterminate", "none"},
    {"null",               "!string",       "!long", "!int",       "!long",     "!ulong",     "!double",     "indeterminate", "none"},
    {"true",               "true",          "true",  "1",          "1",         "1",          "1",           "true",  "some:true"},
    {"false",              "false",         "false", "0",          "0",         "0",          "0",           "false", "some:false"},
    {"int -5",             "-5",            "true",  "-5",         "-5",        "!ulong",     "-5",          "true",  "some:-5"},
    {"int 2",              "2",             "true",  "2",          "2",         "2",          "2",           "true",  "some:2"},
    {"long 2^40",          "1099511627776", "true",  "!int",       "1099511627776", "1099511627776", "1099511627776", "true", "some:1099511627776"},
    {"ulong 2^32",         "4294967296",    "true",  "!int",       "4294967296", "4294967296", "4294967296",  "true",  "some:4294967296"},
    {"ulong max",          "18446744073709551615", "!long", "!int", "!long",    "18446744073709551615", "18446744073709551616", "!long", "some:18446744073709551615"},
    {"double 0.5",         "0.5",           "false", "0",          "0",         "0",          "0.5",         "false", "some:0.5"},
    {"double -0.9",        "-0.9",          "false", "0",          "0",         "0",          "-0.9",        "false", "some:-0.9"},
    {"double -1",          "-1",            "true",  "-1",         "-1",        "!ulong",     "-1",          "true",  "some:-1"},
    {"double 1.9",         "1.9",           "true",  "1",          "1",         "1",          "1.9",         "true",  "some:1.9"},
    {"double int max .9",  "2.14748e+09",   "true",  "2147483647", "2147483647", "2147483647", "2147483647.9", "true", "some:2147483647.9"},
    {"double int max+1",   "2147483648",    "true",  "!int",       "2147483648", "2147483648", "2147483648",  "true",  "some:2147483648"},
    {"double 2^63",        "9.22337e+18",   "!long", "!int",       "!long",     "9223372036854775808", "9223372036854775808", "!long", "some:9223372036854775808"},
    {"double -2^63",       "-9.22337e+18",  "true",  "!int",       "-9223372036854775808", "!ulong", "-9223372036854775808", "true", "some:-9223372036854775808"},
    {"double nan",         "nan",           "!long", "!int",       "!long",     "!ulong",     "nan",         "!long", "some:nan"},
    {"double inf",         "inf",           "!long", "!int",       "!long",     "!ulong",     "inf",         "!long", "some:inf"},
    {"double -inf",        "-inf",          "!long", "!int",       "!long",     "!ulong",     "-inf",        "!long", "some:-inf"},
    {"float 2.5",          "2.5",           "true",  "2",          "2",         "2",          "2.5",         "true",  "some:?"},
    {"text 42",            "42",            "false", "42",         "42",        "42",         "42",          "false", "some:\"42\""},
    {"text blank 7",       " 7",            "false", "7",          "7",         "7",          "7",           "false", "some:\" 7\""},
    {"text 12abc",         "12abc",         "false", "12",         "12",        "12",         "12",          "false", "some:\"12abc\""},
    {"text 1e3",           "1e3",           "false", "1",          "1",         "1",          "1000",        "false", "some:\"1e3\""},
    {"text abc",           "abc",           "false", "!int",       "!long",     "!ulong",     "!double",     "false", "some:\"abc\""},
    {"text empty",         "",              "false", "!int",       "!long",     "!ulong",     "!double",     "false", "some:\"\""},
    {"text -1",            "-1",            "false", "-1",         "-1",        "!ulong",     "-1",          "false", "some:\"-1\""},
    {"text blank -1",      " -1",           "false", "-1",         "-1",        "!ulong",     "-1",          "false", "some:\" -1\""},
    {"text -0",            "-0",            "false", "0",          "0",         "0",          "-0",          "false", "some:\"-0\""},
    {"text 11 nines",      "99999999999",   "false", "!int",       "99999999999", "99999999999", "99999999999", "false", "some:\"99999999999\""},
    {"text 2^64",          "18446744073709551616", "false", "!int", "!long",    "!ulong",     "18446744073709551616", "false", "some:\"18446744073709551616\""},
    {"text 1e999",         "1e999",         "false", "1",          "1",         "1",          "!double",     "false", "some:\"1e999\""},
    {"text nan",           "nan",           "false", "!int",       "!long",     "!ulong",     "!double",     "false", "some:\"nan\""},
    {"text YES",           "YES",           "true",  "!int",       "!long",     "!ulong",     "!double",     "true",  "some:\"YES\""},
    {"text true blank",    "true ",         "false", "!int",       "!long",     "!ulong",     "!double",     "false", "some:\"true \""},
    {"text on",            "on",            "false", "!int",       "!long",     "!ulong",     "!double",     "false", "some:\"on\""},
    {"wide 42",            "42",            "false", "42",         "42",        "42",         "42",          "false", "some:?"},
    {"wide Yes",           "Yes",           "true",  "!int",       "!long",     "!ulong",     "!double",     "true",  "some:?"},
    {"wide surrogate",     "!string",       "false", "!int",       "!long",     "!ulong",     "!double",     "false", "some:?"},
    {"char A",             "A",             "true",  "65",         "65",        "65",         "65",          "true",  "some:?"},
    {"uchar 65",           "A",             "true",  "65",         "65",        "65",         "65",          "true",  "some:?"},
    {"schar 65",           "!string",       "true",  "65",         "65",        "65",         "65",          "true",  "some:?"},
    {"short -3",           "-3",            "true",  "-3",         "-3",        "!ulong",     "-3",          "true",  "some:?"},
    {"list",               "!string",       "!long", "!int",       "!long",     "!ulong",     "!double",     "!long", "some:[1,\"2\"]"},
    {"map",                "!string",       "!long", "!int",       "!long",     "!ulong",     "!double",     "!long", "some:{a:1}"},
    {"page array",         "!string",       "!long", "!int",       "!long",     "!ulong",     "!double",     "!long", "some:page:arr"},
    {"page object",        "!string",       "!long", "!int",       "!long",     "!ulong",     "!double",     "!long", "some:page:opts"},
    {"plugin object",      "!string",       "!long", "!int",       "!long",     "!ulong",     "!double",     "!long", "some:api:plugin"},
    {"page wraps plugin",  "!string",       "!long", "!int",       "!long",     "!ulong",     "!double",     "!long", "some:page:wrapper"},
    {"weak plugin",        "!string",       "!long", "!int",       "!long",     "!ulong",     "!double",     "!long", "some:weak:api:plugin"},
    {"weak expired",       "!string",       "!long", "!int",       "!long",     "!ulong",     "!double",     "!long", "some:weak:none"},
    {"error handle",       "!string",       "!long", "!int",       "!long",     "!ulong",     "!double",     "!long", "some:?"},
};

// One source with its expected result for each container and object target. Only sources that
// differ from a plain value need a row.
struct object_row {
    const char* source;
    // Null-like sources give an empty list instead of failing. A page object without a length
    // fails with "!long/empty": the failing value is the missing length, not the object.
    const char* list;
    const char* map;
    // Elements are converted one by one under the scalar rules, so a single unsuitable element
    // fails the whole vector.
    const char* ulongs;
    // The page array fails on its first element, the int 1, hence "!JSAPIPtr/int" with the
    // element's type as the source.
    const char* objects;
    // The named target tells two failures apart: a plain value fails as "!JSAPIPtr" because it
    // holds no object, a plug-in object as "!JSObject" because it isn't a page object.
    const char* object;
    // A page object is accepted here as itself, unless it wraps a plug-in object, which is then
    // returned in its place.
    const char* api;
};

const object_row object_rows[] = {
    // source              list                  map            ulong vector          object vector        JSObjectPtr     JSAPIPtr
    {"nothing",            "[]",                 "{}",          "[]",                 "[]",                "none",         "none"},
    {"empty",              "[]",                 "{}",          "[]",                 "[]",                "none",         "none"},
    {"null",               "[]",                 "{}",          "[]",                 "[]",                "none",         "none"},
    {"list",               "[1,\"2\"]",          "!JSObjectPtr", "!JSObjectPtr",      "!JSObjectPtr",      "!JSAPIPtr",    "!JSAPIPtr"},
    {"map",                "!JSObjectPtr",       "{a:1}",       "!JSObjectPtr",       "!JSObjectPtr",      "!JSAPIPtr",    "!JSAPIPtr"},
    {"page array",         "[1,\"2\",3.7]",      "{length:3}",  "[1,2,3]",            "!JSAPIPtr/int",     "page:arr",     "page:arr"},
    {"page object",        "!long/empty",        "{a:\"x\",b:2}", "!long/empty",      "!long/empty",       "page:opts",    "page:opts"},
    {"plugin object",      "!JSObjectPtr",       "!JSObjectPtr", "!JSObjectPtr",      "!JSObjectPtr",      "!JSObject",    "api:plugin"},
    {"page wraps plugin",  "!long/empty",        "{}",          "!long/empty",        "!long/empty",       "page:wrapper", "api:inner"},
    {"weak plugin",        "!JSObjectPtr",       "!JSObjectPtr", "!JSObjectPtr",      "!JSObjectPtr",      "!JSObject",    "api:plugin"},
    {"weak expired",       "[]",                 "{}",          "[]",                 "[]",                "none",         "none"},
    {"error handle",       "!JSObjectPtr",       "!JSObjectPtr", "!JSObjectPtr",      "!JSObjectPtr",      "!JSAPIPtr",    "!JSAPIPtr"},
};
// clang-format on

}  // namespace

TEST(variant_conversions, scalar_targets_from_every_source) {
    const sources s;
    const auto values = s.by_name();
    ASSERT_EQ(values.size(), std::size(scalar_rows));  // every source has a row
    for (const auto& row : scalar_rows) {
        SCOPED_TRACE(row.source);
        // at() throws if a row names no source. Together with the equal counts, this means a
        // source can be left out only when another row is repeated.
        const variant& v = values.at(row.source);
        EXPECT_EQ(outcome<std::string>(v), expected(row.text, v)) << "text";
        EXPECT_EQ(outcome<bool>(v), expected(row.boolean, v)) << "bool";
        EXPECT_EQ(outcome<int>(v), expected(row.to_int, v)) << "int";
        EXPECT_EQ(outcome<long>(v), expected(row.to_long, v)) << "long";
        EXPECT_EQ(outcome<unsigned long>(v), expected(row.to_ulong, v)) << "unsigned long";
        EXPECT_EQ(outcome<double>(v), expected(row.to_double, v)) << "double";
        EXPECT_EQ(outcome<boost::logic::tribool>(v), expected(row.tribool, v)) << "tribool";
        // Held types the describer does not spell out show as "?<type name>".
        std::string optional = row.optional;
        // The raw type name differs between compilers, so the table stops at "some:?" and the name
        // is added at run time. Cells such as "none" or "some:2" are left alone.
        if (optional.size() >= 6 && optional.compare(0, 6, "some:?") == 0)
            optional = std::string("some:?") + v.get_type().name();
        EXPECT_EQ(outcome<boost::optional<variant>>(v), optional) << "optional";
    }
}

TEST(variant_conversions, container_and_object_targets_from_every_source) {
    // The source field stays empty because this row is used only as a fallback and is not looked
    // up by name.
    const sources s;
    // A source without a row of its own is a plain value: no page object, no plug-in object.
    const object_row plain_value = {
        "",          "!JSObjectPtr", "!JSObjectPtr", "!JSObjectPtr", "!JSObjectPtr",
        "!JSAPIPtr", "!JSAPIPtr"};
    const auto values = s.by_name();
    // A misspelt name in object_rows would otherwise go unnoticed: its row would match nothing,
    // and the intended source would be tested as a plain value.
    for (const auto& row : object_rows) EXPECT_EQ(values.count(row.source), 1u) << row.source;
    for (const auto& source : values) {
        SCOPED_TRACE(source.first);
        const variant& v = source.second;
        // The comparison is between a std::string and a C string, so it goes by text and not by
        // address.
        const object_row* found =
            std::find_if(std::begin(object_rows), std::end(object_rows),
                         [&](const object_row& r) { return source.first == r.source; });
        const object_row& row = found != std::end(object_rows) ? *found : plain_value;
        EXPECT_EQ(outcome<PF::VariantList>(v), expected(row.list, v)) << "list";
        EXPECT_EQ(outcome<PF::VariantMap>(v), expected(row.map, v)) << "map";
        EXPECT_EQ(outcome<std::vector<unsigned long>>(v), expected(row.ulongs, v)) << "ulongs";
        EXPECT_EQ(outcome<std::vector<PF::JSObjectPtr>>(v), expected(row.objects, v)) << "objects";
        EXPECT_EQ(outcome<PF::JSObjectPtr>(v), expected(row.object, v)) << "JSObjectPtr";
        EXPECT_EQ(outcome<PF::JSAPIPtr>(v), expected(row.api, v)) << "JSAPIPtr";
        // The check has to agree with the real conversion: it is true wherever the object cell is
        // not a failure, which includes null-like sources whose result is "none".
        EXPECT_EQ(v.can_be_type<PF::JSObjectPtr>(), row.object[0] != '!') << "can_be_type";
    }
}

// Holds its own variant rather than the name of a shared source, so boundary values can be added
// here without a row in the big matrix.
struct narrow_row {
    const char* source;
    variant value;
    // The character types are treated as numbers here: the text "300" is out of range, not a
    // string of characters. The cell "-1" for the source -1 holds only where char is signed.
    const char* to_char;
    const char* to_schar;
    const char* to_uchar;
    const char* to_short;
    const char* to_ushort;
    const char* to_uint;
    const char* to_llong;
    const char* to_ullong;
    // A finite number beyond the float range fails, as 1e39 does, whereas infinity and NaN pass
    // through because float can represent them.
    const char* to_float;
};

TEST(variant_conversions, every_other_number_type_is_range_tested) {
    // clang-format off
    const narrow_row rows[] = {
        // source       value            char     schar    uchar    short     ushort    uint          llong    ullong   float
        {"int 127",     127,             "127",   "127",   "127",   "127",    "127",    "127",        "127",   "127",   "127"},
        {"int 128",     128,             "!char", "!schar", "128",  "128",    "128",    "128",        "128",   "128",   "128"},
        {"int -1",      -1,              "-1",    "-1",    "!uchar", "-1",    "!ushort", "!uint",     "-1",    "!ullong", "-1"},
        {"int 65536",   65536,           "!char", "!schar", "!uchar", "!short", "!ushort", "65536",   "65536", "65536", "65536"},
        {"double 255.9", 255.9,          "!char", "!schar", "255",  "255",    "255",    "255",        "255",   "255",   "255.9"},
        {"double -0.5", -0.5,            "0",     "0",     "0",     "0",      "0",      "0",          "0",     "0",     "-0.5"},
        {"double 1e19", 1e19,            "!char", "!schar", "!uchar", "!short", "!ushort", "!uint",   "!llong", "10000000000000000000", "1e+19"},
        {"double 1e20", 1e20,            "!char", "!schar", "!uchar", "!short", "!ushort", "!uint",   "!llong", "!ullong", "1e+20"},
        {"double 1e39", 1e39,            "!char", "!schar", "!uchar", "!short", "!ushort", "!uint",   "!llong", "!ullong", "!float"},
        {"double nan",  not_a_number,             "!char", "!schar", "!uchar", "!short", "!ushort", "!uint",   "!llong", "!ullong", "nan"},
        {"double inf",  inf,             "!char", "!schar", "!uchar", "!short", "!ushort", "!uint",   "!llong", "!ullong", "inf"},
        {"text -1",     "-1",            "-1",    "-1",    "!uchar", "-1",    "!ushort", "!uint",     "-1",    "!ullong", "-1"},
        {"text 300",    "300",           "!char", "!schar", "!uchar", "300",  "300",    "300",        "300",   "300",   "300"},
        {"text ullong max", "18446744073709551615", "!char", "!schar", "!uchar", "!short", "!ushort", "!uint", "!llong", "18446744073709551615", "1.8446744e+19"},
        {"text 1e39",   "1e39",          "1",     "1",     "1",     "1",      "1",      "1",          "1",     "1",     "!float"},
        {"llong min",   std::numeric_limits<long long>::min(), "!char", "!schar", "!uchar", "!short", "!ushort", "!uint", "-9223372036854775808", "!ullong", "-9.223372e+18"},
        {"true",        true,            "1",     "1",     "1",     "1",      "1",      "1",          "1",     "1",     "1"},
        {"null",        PF::variant_detail::null(), "!char", "!schar", "!uchar", "!short", "!ushort", "!uint", "!llong", "!ullong", "!float"},
    };
    // clang-format on
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        const variant& v = row.value;
        EXPECT_EQ(outcome<char>(v), expected(row.to_char, v)) << "char";
        EXPECT_EQ(outcome<signed char>(v), expected(row.to_schar, v)) << "signed char";
        EXPECT_EQ(outcome<unsigned char>(v), expected(row.to_uchar, v)) << "unsigned char";
        EXPECT_EQ(outcome<short>(v), expected(row.to_short, v)) << "short";
        EXPECT_EQ(outcome<unsigned short>(v), expected(row.to_ushort, v)) << "unsigned short";
        EXPECT_EQ(outcome<unsigned int>(v), expected(row.to_uint, v)) << "unsigned int";
        EXPECT_EQ(outcome<long long>(v), expected(row.to_llong, v)) << "long long";
        EXPECT_EQ(outcome<unsigned long long>(v), expected(row.to_ullong, v))
            << "unsigned long long";
        EXPECT_EQ(outcome<float>(v), expected(row.to_float, v)) << "float";
    }
}

// A page number may arrive as an integer or as a double: a whole one gives the same text either
// way while a double holds it exactly; fractions and larger numbers keep six significant digits.
TEST(variant_conversions, numbers_as_text_keep_every_digit_of_whole_numbers) {
    // Six significant digits alone would turn 1000000.0 into "1e+06", so whole numbers need
    // separate treatment. That treatment ends just below 2^53 in magnitude, and it also drops the
    // sign of -0.0.
    const std::pair<variant, const char*> cases[] = {
        {0.1, "0.1"},
        {2.0, "2"},
        {1000000.0, "1000000"},
        {123456789.0, "123456789"},
        {-1234568.0, "-1234568"},
        {9007199254740991.0, "9007199254740991"},  // 2^53 - 1
        {-9007199254740991.0, "-9007199254740991"},
        {9007199254740992.0, "9.0072e+15"},  // 2^53: its neighbours are no longer exact
        {1e300, "1e+300"},
        {-0.0, "0"},
        {3.14159265, "3.14159"},
        {1234567.5, "1.23457e+06"},
        {16777216.0f, "16777216"},
        {1.5f, "1.5"},
        {-7L, "-7"},
        {1234567, "1234567"},
        {static_cast<unsigned short>(65535), "65535"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.first.convert_cast<std::string>(), c.second) << c.second;
    // Checks the agreement directly, without a fixed text. 1234567 and 1234568 would both read
    // 1.23457e+06 at six digits, so they also show that neighbouring numbers stay distinct.
    for (const long long n : {0LL, 1234567LL, 1234568LL, -2147483648LL, 4294967296LL}) {
        EXPECT_EQ(variant(static_cast<double>(n)).convert_cast<std::string>(),
                  variant(n).convert_cast<std::string>());
    }
}

TEST(variant_conversions, true_words_ignore_case_and_nothing_else) {
    // Wide and narrow texts share the same rules. The match is on the whole text without trimming,
    // so " yes" is false, and "2" is false because a text isn't read as a number here.
    const std::pair<variant, bool> cases[] = {
        {"y", true},    {"Y", true},      {"1", true},         {"yes", true},  {"Yes", true},
        {"TRUE", true}, {"t", true},      {L"T", true},        {L"yEs", true}, {"0", false},
        {"no", false},  {"false", false}, {"2", false},        {"on", false},  {" yes", false},
        {"", false},    {L"", false},     {"\xc3\x9f", false},  // non-ASCII bytes stay themselves
    };
    for (const auto& c : cases) {
        // The text conversion in the message is evaluated only when the check fails; it works for
        // these cases because each source is a valid text.
        EXPECT_EQ(c.first.convert_cast<bool>(), c.second) << c.first.convert_cast<std::string>();
    }
}

TEST(variant_conversions, failure_names_are_readable_type_names) {
    try {
        // The text has no leading number, so this has to throw; reaching FAIL() would mean a value
        // was made up.
        variant(std::string("abc")).convert_cast<unsigned long>();
        FAIL() << "no failure";
    } catch (const PF::bad_variant_cast& e) {
        // The two names travel in their own fields because what() stays the fixed "bad cast"
        // whatever types are involved.
        EXPECT_STREQ(e.from, "std::string");
        EXPECT_STREQ(e.to, "unsigned long");
        EXPECT_STREQ(e.what(), "bad cast");
    }
}

// Conversions that fail count as well: outcome() reports a failure as text, so the loop goes on to
// the checks for sources that can't become an int, a string or a list.
TEST(variant_conversions, a_conversion_never_changes_the_variant) {
    const sources s;
    for (const auto& entry : s.by_name()) {
        // This copy is not const, so a conversion that altered its source would be free to do so
        // and would show up against the second copy.
        variant v = entry.second;
        const variant before = v;
        outcome<int>(v);
        outcome<std::string>(v);
        outcome<PF::VariantList>(v);
        EXPECT_TRUE(v.get_type() == before.get_type()) << entry.first;
        // The variant is compared through its ordering: if neither side is less than the other,
        // the values are equivalent.
        EXPECT_FALSE(v < before || before < v) << entry.first;
    }
}

TEST(variant_conversions, identity_and_tag_targets) {
    const variant v = 3;
    // Asking for a variant hands back the value with its held type, so the strict cast to int
    // still succeeds; null likewise stays null instead of failing.
    EXPECT_EQ(v.convert_cast<variant>().cast<int>(), 3);
    const variant null = PF::variant_detail::null();
    EXPECT_TRUE(null.convert_cast<variant>().is_null());
    // There is no result to compare for these targets. The test passes if the calls compile and
    // don't throw, even though the variant holds the int 3.
    v.convert_cast<void>();
    v.convert_cast<PF::variant_detail::null>();  // tags carry no data: no test of the value
    v.convert_cast<PF::variant_detail::empty>();
}

TEST(variant_conversions, other_wanted_types_are_extracted_strictly) {
    const auto error = boost::make_shared<PF::script_error>("lost");
    const variant v = error;
    // Equal shared pointers refer to the same object, so this shows the handle itself comes back
    // and not a new error with the same text.
    EXPECT_EQ(v.convert_cast<boost::shared_ptr<PF::script_error>>(), error);
    // An int converts to std::string, but std::wstring has no such conversion as a target: the
    // variant would have to hold a std::wstring already.
    EXPECT_THROW(variant(1).convert_cast<std::wstring>(), PF::bad_variant_cast);
}
