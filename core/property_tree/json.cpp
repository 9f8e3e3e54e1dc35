/*
 * Reads JSON text into a property tree and writes a tree back as text. parse checks the nesting
 * depth before handing the text to Boost's reader. stringify first refuses trees that JSON cannot
 * express, then write_node walks the tree recursively. Tree values are plain strings, so a marker
 * prefix tells the writer which leaves to put in quotes.
 */
#include "core/property_tree/json.h"

#include <boost/property_tree/json_parser.hpp>
#include <cstring>
#include <sstream>

namespace tirov {
namespace common {

namespace {

typedef boost::property_tree::ptree ptree;
using boost::property_tree::json_parser::json_parser_error;

// Must equal the length of json::string_marker: write_node compares that many characters and cuts
// off as many.
const std::size_t marker_length = 28;

// Escapes a key or a marked string. Bytes from 0x80 up pass through, so UTF-8 text stays
// UTF-8 rather than turning into one \u escape per byte.
void write_escaped(std::ostream& out, const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and fail the range test
        // below, so it is made unsigned first.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\')
            out << "\\\\";
        else if (c == '/')
            out << "\\/";
        else if (c == '\b')
            out << "\\b";
        else if (c == '\f')
            out << "\\f";
        else if (c == '\n')
            out << "\\n";
        else if (c == '\r')
            out << "\\r";
        else if (c == ' ' || c == '!' || (c >= 0x23 && c <= 0x2E) || c >= 0x30)
            out << ch;
        else
            out << "\\u00" << hex[c >> 4] << hex[c & 15];
    }
}

// A node may hold data or children, not both: one with data "x" and a child "a" makes the whole
// tree unrepresentable.
bool representable(const ptree& node) {
    if (!node.empty() && !node.data().empty()) return false;
    for (const auto& child : node)
        if (!representable(child.second)) return false;
    return true;
}

// Children with empty keys are array elements; a single named child makes the node an object.
bool is_array(const ptree& node) {
    for (const auto& child : node)
        if (!child.first.empty()) return false;
    return true;
}

void indent(std::ostream& out, int depth) { out << std::string(4 * depth, ' '); }

void write_node(std::ostream& out, const ptree& node, int depth, bool pretty, bool root) {
    if (!root && node.empty()) {
        const std::string& value = node.data();
        // A leaf with the marker is written escaped and quoted without it; any other leaf goes out
        // exactly as stored, so 12 or true stays bare. A value shorter than the marker just
        // compares unequal.
        if (value.compare(0, marker_length, json::string_marker) == 0) {
            out << '"';
            write_escaped(out, value.substr(marker_length));
            out << '"';
        } else {
            out << value;
        }
        return;
    }

    // The root never takes this branch; it is written in braces whatever its keys are.
    if (!root && is_array(node)) {
        out << '[';
        if (pretty) out << '\n';
        std::size_t left = node.size();
        for (const auto& child : node) {
            if (pretty) indent(out, depth + 1);
            write_node(out, child.second, depth + 1, pretty, false);
            // Counts down to leave out the last comma: with two elements, left becomes 1 after the
            // first (comma) and 0 after the second (none).
            if (--left > 0) out << ',';
            if (pretty) out << '\n';
        }
        indent(out, depth);
        out << ']';
        return;
    }

    out << '{';
    if (pretty) out << '\n';
    std::size_t left = node.size();
    for (const auto& child : node) {
        if (pretty) indent(out, depth + 1);
        out << '"';
        write_escaped(out, child.first);
        out << "\":";
        if (pretty) {
            // A leaf stays on its key's line; a child with children opens its bracket on the next
            // line, indented like the key.
            if (child.second.empty()) {
                out << ' ';
            } else {
                out << '\n';
                indent(out, depth + 1);
            }
        }
        write_node(out, child.second, depth + 1, pretty, false);
        if (--left > 0) out << ',';
        if (pretty) out << '\n';
    }
    if (pretty) indent(out, depth);
    out << '}';
}

// The reader descends once per nesting level, so a deep enough text would overflow the
// stack (a worker thread's is small): refuse it before the reader sees it. Brackets inside
// strings do not count; everything else about the text is the reader's to judge.
void refuse_deep_nesting(const std::string& text) {
    std::size_t depth = 0, line = 1;
    bool in_string = false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '\n') ++line;
        if (in_string) {
            // Skips the escaped character, so the quote in \" does not end the string. A backslash
            // at the very end just ends the loop.
            if (c == '\\')
                ++k;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Exactly max_depth open brackets still pass; one more throws.
            if (++depth > json::max_depth)
                throw json_parser_error(
                    "nested deeper than " + std::to_string(json::max_depth) + " levels", "", line);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

}  // namespace

const char* const json::string_marker = "boost_property_tree:backdoor";

json::json() {}

json::json(const std::string& text) { parse(text); }

json::json(const ptree& tree) : m_tree(tree) {}

json::json(const json& other) : m_tree(other.m_tree) {}

json& json::operator=(const json& other) {
    m_tree = other.m_tree;
    return *this;
}

void json::parse(const std::string& text) {
    // Throws before m_tree is touched, so a text refused for its depth leaves the old tree in
    // place.
    refuse_deep_nesting(text);
    std::istringstream in(text);
    boost::property_tree::read_json(in, m_tree);
}

std::string json::stringify(bool pretty) const {
    // The root is written as an object, so data of its own is refused even without children, where
    // representable alone would accept it.
    if (!m_tree.data().empty() || !representable(m_tree))
        throw json_parser_error("ptree contains data that cannot be represented in JSON format",
                                "", 0);
    std::ostringstream out;
    write_node(out, m_tree, 0, pretty, true);
    out << '\n';
    if (!out) throw json_parser_error("write error", "", 0);
    return out.str();
}

}  // namespace common
}  // namespace tirov
