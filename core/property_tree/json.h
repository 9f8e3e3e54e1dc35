#pragma once

#include <boost/property_tree/json_parser/error.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <string>

namespace tirov {
namespace common {

// A JSON value held as a property tree: object members are children with keys, array elements
// children with empty keys, scalars the text of leaves.
//
// The writer puts a leaf's text out unchanged, without quotes, so numbers, true, false and null
// stored as text come out as JSON literals. A leaf that must come out as a JSON string holds
// its text after the prefix `string_marker`.
class json {
public:
    static const char* const string_marker;  // "boost_property_tree:backdoor"
    // Objects and arrays nested deeper than this are refused before parsing.
    static const std::size_t max_depth = 256;

    json();
    // Parses the text; throws boost::property_tree::json_parser::json_parser_error on a syntax error.
    explicit json(const std::string& text);
    explicit json(const boost::property_tree::ptree& tree);
    json(const json& other);
    json& operator=(const json& other);

    // Reads the text into the tree with the property-tree JSON reader; throws
    // boost::property_tree::json_parser::json_parser_error on a syntax error, and for a text
    // nested deeper than max_depth (tree unchanged).
    void parse(const std::string& text);

    // The tree as JSON text ending with a line end; pretty indents by 4 spaces. Throws
    // boost::property_tree::json_parser::json_parser_error when the tree cannot be JSON (a value at the
    // root, or a node with both a value and children).
    std::string stringify(bool pretty) const;

    boost::property_tree::ptree& tree() { return m_tree; }
    const boost::property_tree::ptree& tree() const { return m_tree; }

private:
    boost::property_tree::ptree m_tree;
};

}  // namespace common
}  // namespace tirov
