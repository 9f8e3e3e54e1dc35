/*
 * Checks reading UTF-16 strings by code unit, converting them to UTF-8 and writing log lines to
 * standard error. The string tests wrap a u16string through make() and pass its address to the
 * NSString functions; a failed conversion shows as an empty optional, a bad index as an exception.
 */
#include "Foundation/NSString.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Foundation/NSLog.h"

namespace {

// The length counts UTF-16 code units, not characters.
NSString make(const std::u16string& units) {
    return NSString{reinterpret_cast<const uint16_t*>(units.data()),
                    static_cast<uint32_t>(units.size())};
}

TEST(ns_string, converts_to_the_c_string_encoding_or_says_it_cannot) {
    const struct {
        const char* name;
        std::u16string units;
        bool converts;
        std::string text;
    } cases[] = {
        {"ascii", u"hello", true, "hello"},
        {"empty", u"", true, ""},
        {"accents", u"\u00e9t\u00e9", true, "\xc3\xa9t\xc3\xa9"},
        {"beyond the first plane", u"\U0001F600", true, "\xf0\x9f\x98\x80"},
        {"lone high surrogate", u"a\xD83D", false, ""},
        {"lone low surrogate", u"\xDE00z", false, ""},
        {"swapped pair", u"\xDE00\xD83D", false, ""},
    };
    EXPECT_EQ(NSStringDefaultCStringEncoding(), NSUTF8StringEncoding);
    for (const auto& c : cases) {
        const NSString string = make(c.units);
        const auto text = NSStringCStringUsingEncoding(&string, NSStringDefaultCStringEncoding());
        EXPECT_EQ(text.has_value(), c.converts) << c.name;
        // Text is compared just when there is some, since an empty optional must not be
        // dereferenced.
        if (text) {
            EXPECT_EQ(*text, c.text) << c.name;
        }
    }
    // A null string converts to empty text, which is distinct from a failed conversion.
    EXPECT_EQ(NSStringCStringUsingEncoding(nullptr, NSUTF8StringEncoding), std::string());
}

TEST(ns_string, reads_code_units_within_its_length_only) {
    const std::u16string units = u"\U0001F600!";
    const NSString string = make(units);
    // U+1F600 takes two units, 0xD83D and 0xDE00, so with the "!" the length is 3 and the last
    // valid index 2.
    EXPECT_EQ(NSStringLength(&string), 3u);
    EXPECT_EQ(NSStringCharacterAtIndex(&string, 0), 0xD83D);
    EXPECT_EQ(NSStringCharacterAtIndex(&string, 2), u'!');
    EXPECT_THROW(NSStringCharacterAtIndex(&string, 3), std::out_of_range);
    EXPECT_EQ(NSStringLength(nullptr), 0u);
    EXPECT_THROW(NSStringCharacterAtIndex(nullptr, 0), std::out_of_range);
}

TEST(ns_log, writes_one_formatted_line_to_standard_error) {
    testing::internal::CaptureStderr();
    NSLog("%s pressed!", "Shift");
    NSLog("%d%%", 42);
    const std::string console = testing::internal::GetCapturedStderr();
    const std::size_t first = console.find("Shift pressed!\n");
    // This has to stop the test on failure: the line found is 15 characters long, which guarantees
    // that size() - 4 below does not wrap.
    ASSERT_NE(first, std::string::npos) << console;
    EXPECT_EQ(console.compare(console.size() - 4, 4, "42%\n"), 0) << console;
    // Each line names the program, as the platform's console does.
    EXPECT_NE(console.substr(0, first).find(program_invocation_short_name), std::string::npos)
        << console;
}

}  // namespace
