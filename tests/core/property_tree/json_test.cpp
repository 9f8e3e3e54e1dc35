/*
 * Checks that json turns text into a property tree and a tree back into text. Tree leaves hold
 * only strings, so the tests pin down how the writer tells a bare value from a quoted one, and how
 * it escapes and indents. They also cover refusals: malformed text, trees JSON cannot express and
 * texts nested too deep all end in json_parser_error. Each test builds its own values.
 */
#include "core/property_tree/json.h"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <string>

namespace {

using boost::property_tree::ptree;
using tirov::common::json;

// A leaf starting with this prefix is written as a quoted string with the prefix dropped; a leaf
// without it is written bare.
const std::string marker = "boost_property_tree:backdoor";

TEST(json, writes_leaves_unchanged_and_marked_leaves_as_strings) {
    ptree t;
    t.put("a", "1");
    EXPECT_EQ(json(t).stringify(false), "{\"a\":1}\n");

    t.put("b", "true");
    t.put("c", marker + "two words");
    t.put("d", marker);  // the empty string
    EXPECT_EQ(json(t).stringify(false), "{\"a\":1,\"b\":true,\"c\":\"two words\",\"d\":\"\"}\n");
    EXPECT_EQ(json().stringify(false), "{}\n");
    EXPECT_EQ(json().stringify(true), "{\n}\n");
}

TEST(json, escapes_keys_and_marked_strings_byte_by_byte) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text!#$%&'()*+,-.09:;<=>?@AZ[]^_`az{|}~", "plain text!#$%&'()*+,-.09:;<=>?@AZ[]^_`az{|}~"},
        {"a\"b", "a\\u0022b"},
        {"tab\there", "tab\\u0009here"},
        {"back\\slash/slash", "back\\\\slash\\/slash"},
        {"\b\f\n\r", "\\b\\f\\n\\r"},
        {std::string("\x01\x1f\x7f", 3), "\\u0001\\u001F\x7f"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays UTF-8
    };
    for (const auto& c : cases) {
        ptree t;
        // The key goes in through push_back because put would read a dot as a path separator, and
        // the first case contains one.
        t.push_back(ptree::value_type(c.first, ptree(marker + c.first)));
        EXPECT_EQ(json(t).stringify(false), "{\"" + c.second + "\":\"" + c.second + "\"}\n")
            << c.first;
    }
}

TEST(json, writes_nested_objects_and_arrays) {
    // Parsing adds no marker, so the string x comes back out without quotes.
    const json value(std::string(R"({"name":"x","list":[1,2,{"k":3}],"obj":{"inner":[4]}})"));
    // Arrays close after 4 spaces a level even when not pretty.
    EXPECT_EQ(value.stringify(false),
              "{\"name\":x,\"list\":[1,2,{\"k\":3}    ],\"obj\":{\"inner\":[4        ]}}\n");
    // In pretty form a nested object or array opens on the line below its key, at the key's
    // indent, while a scalar stays beside its key.
    EXPECT_EQ(value.stringify(true),
              "{\n"
              "    \"name\": x,\n"
              "    \"list\":\n"
              "    [\n"
              "        1,\n"
              "        2,\n"
              "        {\n"
              "            \"k\": 3\n"
              "        }\n"
              "    ],\n"
              "    \"obj\":\n"
              "    {\n"
              "        \"inner\":\n"
              "        [\n"
              "            4\n"
              "        ]\n"
              "    }\n"
              "}\n");
}

TEST(json, parses_into_the_tree) {
    json value(std::string(R"({"a":{"b":[10,"twenty"]},"c":null,"d":"t\u00e9"})"));
    const ptree& t = value.tree();
    const ptree& list = t.get_child("a.b");
    // ASSERT stops the test here, since front and back need a non-empty list.
    ASSERT_EQ(list.size(), 2u);
    // Array elements are children with an empty key.
    EXPECT_EQ(list.front().first, "");
    EXPECT_EQ(list.front().second.data(), "10");
    EXPECT_EQ(list.back().second.data(), "twenty");
    // A JSON null is kept as the text "null", so it reads like any other string.
    EXPECT_EQ(t.get<std::string>("c"), "null");
    EXPECT_EQ(t.get<std::string>("d"), "t\xc3\xa9");

    value.parse("{\"z\":1}");  // parse replaces the tree
    EXPECT_EQ(value.stringify(false), "{\"z\":1}\n");

    const json copy(value);
    json assigned;
    assigned = value;
    EXPECT_EQ(copy.stringify(false), "{\"z\":1}\n");
    EXPECT_EQ(assigned.stringify(false), "{\"z\":1}\n");

    for (const char* bad : {"{", "{\"a\":}", "[1,]", "nope", ""})
        EXPECT_THROW(json(std::string(bad)), boost::property_tree::json_parser::json_parser_error) << bad;
}

TEST(json, refuses_trees_that_json_cannot_hold) {
    const std::string message = "ptree contains data that cannot be represented in JSON format";
    ptree valued_root("root value");
    ptree mixed;
    mixed.put("a", "value");
    mixed.put("a.b", "child");  // "a" now has both a value and a child
    for (const ptree& t : {valued_root, mixed}) {
        try {
            json(t).stringify(false);
            ADD_FAILURE();
        } catch (const boost::property_tree::json_parser::json_parser_error& e) {
            // message() leaves out the file and line details that what() adds, so an exact
            // comparison works.
            EXPECT_EQ(e.message(), message);
        }
    }
}

// The reader descends once per level: a deep text is refused before it can overflow the stack
// (50,000 levels did under AddressSanitizer). Brackets inside strings do not count.
TEST(json, refuses_texts_nested_deeper_than_the_limit) {
    const std::size_t limit = json::max_depth;
    const auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    EXPECT_NO_THROW(json(nested(limit, '[', ']')));
    // The object counts as one level, so limit - 1 arrays inside it land exactly on the limit.
    EXPECT_NO_THROW(json("{\"a\":" + nested(limit - 1, '[', ']') + "}"));
    // The escaped quote does not end the string, so the brace after it is still text and the depth
    // stays 1.
    EXPECT_NO_THROW(json("{\"a\":\"" + std::string(100000, '[') + "\\\"{\"}"));

    const std::string too_deep[] = {
        nested(limit + 1, '[', ']'),
        "{\"a\":" + nested(limit, '[', ']') + "}",
        std::string(50000, '['),
        std::string(1000000, '{'),
        "[\"\\\\\"" + std::string(limit + 1, '['),  // the string ends at the second quote
    };
    for (const std::string& text : too_deep) {
        json j("{\"kept\":1}");
        try {
            j.parse(text);
            ADD_FAILURE() << "accepted a text of " << text.size() << " bytes";
        } catch (const boost::property_tree::json_parser::json_parser_error& e) {
            // Unclosed brackets would raise the same exception type as a syntax error, so the
            // wording shows that depth was the reason.
            EXPECT_NE(std::string(e.what()).find("nested deeper than"), std::string::npos)
                << e.what();
        }
        // A refused parse leaves the earlier tree in place.
        EXPECT_EQ(j.stringify(false), "{\"kept\":1}\n");
    }
}

}  // namespace
