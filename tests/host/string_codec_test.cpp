/*
 * Checks the conversion between UTF-8 and the script engine's CESU-8 in both directions, including
 * malformed input.
 */
#include <gtest/gtest.h>

#include "host/string_codec.h"

namespace {

struct codec_case {
    const char* name;
    std::string utf8;
    std::string engine;  // CESU-8
};

// U+1F600 is four bytes in UTF-8 but the surrogates D83D and DE00, three bytes each, in CESU-8.
// The literals are split before "e" because a hex escape would swallow that letter as another
// digit.
const codec_case codec_cases[] = {
    {"ASCII", "plain", "plain"},
    {"two- and three-byte characters", "gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
    {"beyond the BMP", "\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},
    {"between text", "a\xF0\x9F\x98\x80z", "a\xED\xA0\xBD\xED\xB8\x80z"},
    {"embedded NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
    {"empty", "", ""},
};

TEST(string_codec, converts_both_ways) {
    for (const auto& c : codec_cases) {
        EXPECT_EQ(tirov_host::utf8_to_js(c.utf8), c.engine) << c.name;
        EXPECT_EQ(tirov_host::js_to_utf8(c.engine.data(), c.engine.size()), c.utf8) << c.name;
    }
}

TEST(string_codec, keeps_what_it_cannot_convert) {
    // A lone surrogate has no UTF-8 form; a cut 4-byte sequence passes unchanged.
    EXPECT_EQ(tirov_host::js_to_utf8("a\xED\xA0\xBDz", 5), "a\xEF\xBF\xBDz");
    EXPECT_EQ(tirov_host::utf8_to_js(std::string("\xF0\x9F\x98", 3)), std::string("\xF0\x9F\x98", 3));
}

}  // namespace
