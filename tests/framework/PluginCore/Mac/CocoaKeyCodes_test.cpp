/*
 * Compares the translation of Mac virtual key codes with a table written out by hand, over a range
 * of codes and then at the table's ends.
 */
#include "PluginCore/Mac/CocoaKeyCodes.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Every Mac virtual key code with a framework code of its own.
const std::map<uint32_t, int32_t> named_keys = {
    {36, 52},  {48, 60},  {49, 58},  {51, 7},   {53, 9},   {55, 73},  {56, 56},  {57, 3},
    {58, 74},  {59, 5},   {60, 75},  {61, 76},  {62, 77},  {63, 78},  {96, 28},  {97, 29},
    {98, 30},  {99, 26},  {100, 31}, {101, 32}, {103, 13}, {105, 15}, {107, 16}, {109, 12},
    {111, 14}, {113, 17}, {114, 33}, {115, 70}, {116, 50}, {117, 79}, {118, 27}, {119, 69},
    {120, 22}, {121, 49}, {122, 11}, {123, 80}, {124, 81}, {125, 82}, {126, 83},
};

TEST(cocoa_key_codes, named_keys_get_their_code_and_every_other_key_84) {
    // Runs past 126, the highest named code, so the gaps inside the table, such as 50 and 52, and
    // the codes after it are checked for the fallback 84.
    for (uint32_t code = 0; code < 200; ++code) {
        const auto named = named_keys.find(code);
        EXPECT_EQ(PF::CocoaKeyCodeToPFKeyCode(code), named == named_keys.end() ? 84 : named->second)
            << "key code " << code;
    }
}

TEST(cocoa_key_codes, the_edges_of_the_table) {
    // Pairs the first and last named codes with their outer neighbours; the huge values must not
    // be used as an index.
    const struct {
        uint32_t code;
        int32_t expected;
    } cases[] = {{35, 84}, {36, 52}, {126, 83}, {127, 84}, {0xFFFF, 84}, {0xFFFFFFFFu, 84}};
    for (const auto& c : cases)
        EXPECT_EQ(PF::CocoaKeyCodeToPFKeyCode(c.code), c.expected) << c.code;
}

}  // namespace
