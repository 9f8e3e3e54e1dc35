/*
 * Pins down the messages and the catch behaviour of the exceptions used for script failures. The
 * script-error kinds can be handled through one base class, while a failed cast belongs to
 * std::bad_cast and reports a fixed text. The remaining tests cover text that is risky to carry in
 * a C string and the lifetime of a copied message.
 */
#include "ScriptingCore/script_error.h"

#include <gtest/gtest.h>

#include <typeinfo>

TEST(script_error, family_messages) {
    EXPECT_STREQ(PF::script_error("reach max_buffer_count limit").what(),
                 "reach max_buffer_count limit");
    EXPECT_STREQ(PF::invalid_arguments().what(), "Invalid Arguments");
    EXPECT_STREQ(PF::invalid_arguments("bad").what(), "bad");
    EXPECT_STREQ(PF::invalid_member("abc").what(), "The specified member does not exist: abc");
    EXPECT_STREQ(PF::object_invalidated().what(), "This object is no longer valid");
    EXPECT_STREQ(PF::bad_variant_cast("x", "y").what(), "bad cast");
}

TEST(script_error, kinds_are_caught_as_script_errors_but_a_bad_cast_is_not) {
    // The catch-all turns a foreign exception into false, so a kind outside the family fails an
    // expectation instead of ending the test.
    const auto caught_as_script_error = [](auto thrower) {
        try {
            thrower();
        } catch (const PF::script_error&) {
            return true;
        } catch (...) {
        }
        return false;
    };
    EXPECT_TRUE(caught_as_script_error([] { throw PF::invalid_arguments(); }));
    EXPECT_TRUE(caught_as_script_error([] { throw PF::invalid_member("m"); }));
    EXPECT_TRUE(caught_as_script_error([] { throw PF::object_invalidated(); }));
    EXPECT_FALSE(caught_as_script_error([] { throw PF::bad_variant_cast("a", "b"); }));
    EXPECT_THROW(throw PF::bad_variant_cast("a", "b"), std::bad_cast);
}

// The browser takes the message as a C string: a NUL the page gave, quoted in it, would cut
// the rest of the message off.
TEST(script_error, a_nul_in_the_message_is_written_out) {
    // The length of 3 keeps the NUL and the b; without it the string would stop after the a.
    const std::string page_text("a\0b", 3);
    EXPECT_STREQ(PF::script_error("key \"" + page_text + "\" refused").what(),
                 "key \"a\\0b\" refused");
    EXPECT_STREQ(PF::invalid_member(page_text).what(),
                 "The specified member does not exist: a\\0b");
}

TEST(script_error, a_copy_keeps_the_message) {
    PF::script_error copy("first");
    {
        const PF::invalid_member original("gone");
        // Assigning through the base keeps the derived kind's full text, and the braces destroy
        // the source before the copy is read.
        copy = original;
    }
    EXPECT_STREQ(copy.what(), "The specified member does not exist: gone");
}
