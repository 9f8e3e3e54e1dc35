// JSON: any text either fails with the reader's error or gives a tree that the writer writes
// back to a text that reads as the same tree (leaves marked as strings, so every scalar comes
// back as the text it was), pretty or not; nothing is nested deeper than the limit.
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>

#include "core/property_tree/json.h"
#include "fuzz_support.h"

namespace {

using boost::property_tree::ptree;
using boost::property_tree::json_parser::json_parser_error;
using tirov::common::json;

std::size_t depth_of(const ptree& node) {
    std::size_t deepest = 0;
    for (const auto& child : node) {
        const std::size_t d = depth_of(child.second);
        if (d > deepest) deepest = d;
    }
    return node.empty() ? 0 : deepest + 1;
}

// Every leaf's text below the root as a string, so the writer quotes and escapes it.
ptree marked(const ptree& node, bool root = true) {
    if (node.empty() && !root) return ptree(json::string_marker + node.data());
    ptree out(node.data());
    for (const auto& child : node)
        out.push_back(ptree::value_type(child.first, marked(child.second, false)));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    json parsed;
    try {
        parsed.parse(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const json_parser_error&) {
        return 0;
    }
    FUZZ_CHECK(depth_of(parsed.tree()) <= json::max_depth);
    const json writable(marked(parsed.tree()));
    for (const bool pretty : {false, true}) {
        std::string text;
        try {
            text = writable.stringify(pretty);
        } catch (const json_parser_error&) {
            FUZZ_CHECK(!parsed.tree().data().empty());  // only a bare value at the root
            return 0;
        }
        FUZZ_CHECK(!text.empty() && text.back() == '\n');
        json again;
        try {
            again.parse(text);
        } catch (const json_parser_error& e) {
            std::fprintf(stderr, "written text does not read: %s\n%s", e.what(), text.c_str());
            FUZZ_CHECK(!"the writer's text reads back");
        }
        FUZZ_CHECK(again.tree() == parsed.tree());
        FUZZ_CHECK(json(marked(again.tree())).stringify(pretty) == text);
    }
    return 0;
}
