/*
 * Checks the conversions between wide strings and UTF-8 in both directions, then the exact library
 * error for malformed input. A code point such as 0x1F600 is put in one wchar_t, so the tests need
 * a 32-bit wchar_t.
 */
#include <gtest/gtest.h>

#include <utf8.h>

#include "ScriptingCore/utf8_tools.h"

namespace {

TEST(utf8_tools, round_trips_every_sequence_length) {
    struct round_trip { std::wstring wide; std::string utf8; };
    const round_trip cases[] = {
        {L"", ""},
        {L"abc", "abc"},
        {std::wstring(1, wchar_t(0xE9)), "\xC3\xA9"},
        {std::wstring(1, wchar_t(0x20AC)), "\xE2\x82\xAC"},
        {std::wstring(1, wchar_t(0x1F600)), "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PF::wstring_to_utf8(c.wide), c.utf8);
        EXPECT_EQ(PF::utf8_to_wstring(c.utf8), c.wide);
    }
}

TEST(utf8_tools, invalid_input_fails_with_the_library_error) {
    struct bad_utf8 { std::string text; const char* what; };
    // The literals are split after an escape because a hex escape takes in every hex digit that
    // follows, and a, b and c are hex digits.
    const bad_utf8 cases[] = {
        {"ab\xC3", "Not enough space"},        // ends inside a sequence
        {"\xFF" "abc", "Invalid UTF-8"},       // cannot start a sequence
        {"a\xC3" "b", "Invalid UTF-8"},        // missing continuation byte
        {"\xC0\xAF", "Invalid UTF-8"},         // overlong form
        {"\xED\xA0\x80", "Invalid code point"},  // a surrogate
    };
    for (const auto& c : cases) {
        try {
            PF::utf8_to_wstring(c.text);
            ADD_FAILURE() << "accepted " << ::testing::PrintToString(c.text);
        } catch (const utf8::exception& e) {
            EXPECT_STREQ(e.what(), c.what) << ::testing::PrintToString(c.text);
        }
    }
    // 0xD800 is the first surrogate and 0x110000 is one past the last code point, 0x10FFFF, so
    // neither has a UTF-8 form.
    for (wchar_t c : {wchar_t(0xD800), wchar_t(0x110000)}) {
        try {
            PF::wstring_to_utf8(std::wstring(1, c));
            ADD_FAILURE() << "accepted " << static_cast<long>(c);
        } catch (const utf8::invalid_code_point& e) {
            EXPECT_STREQ(e.what(), "Invalid code point");
        }
    }
}

}  // namespace
