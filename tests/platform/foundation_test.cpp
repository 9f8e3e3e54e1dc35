/*
 * Checks the path helpers: looking up user folders and the temporary folder from environment
 * variables, joining a component to a path, and tidying a path. The variables belong to the whole
 * process, so a test sets those it depends on before it calls a helper.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Foundation/Foundation.h"

namespace {

TEST(foundation, user_folders_follow_home_and_xdg) {
    setenv("HOME", "/home/u", 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DESKTOP_DIR");
    typedef std::vector<std::string> list;
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSApplicationSupportDirectory, NSUserDomainMask, true),
              (list{"/home/u/.local/share"}));
    // With the last argument false the home folder stays written as a tilde.
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSDesktopDirectory, NSUserDomainMask, false),
              (list{"~/Desktop"}));
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    setenv("XDG_DESKTOP_DIR", "/xdg/desk", 1);
    // An absolute XDG folder contains no tilde, so it comes back as it was set.
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSApplicationSupportDirectory, NSUserDomainMask, false),
              (list{"/xdg/data"}));
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSDesktopDirectory, NSUserDomainMask, true),
              (list{"/xdg/desk"}));

    setenv("TMPDIR", "/var/tmp", 1);
    // The temporary folder ends in a slash even when TMPDIR does not.
    EXPECT_EQ(NSTemporaryDirectory(), "/var/tmp/");
    unsetenv("TMPDIR");
    EXPECT_EQ(NSTemporaryDirectory(), "/tmp/");
}

TEST(foundation, appending_a_path_component_puts_one_separator_between) {
    struct append_case { const char* path; const char* component; const char* out; };
    // Slashes on both sides of the joint collapse into one, and an empty side adds none.
    const append_case cases[] = {
        {"/tmp", "x", "/tmp/x"}, {"/tmp/", "x", "/tmp/x"}, {"/tmp//", "/x", "/tmp/x"},
        {"/", "x", "/x"},        {"", "x", "x"},           {"/tmp", "", "/tmp"},
        {"a//b", "c/d", "a//b/c/d"},  // only the joint is tidied
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stringByAppendingPathComponent(c.path, c.component), c.out)
            << c.path << " + " << c.component;
    }
}

TEST(foundation, standardizing_expands_the_tilde_and_tidies_separators) {
    setenv("HOME", "/home/u", 1);
    struct path_case { const char* in; const char* out; };
    // Just the user's own tilde expands; "~user/x" stays as it is.
    const path_case cases[] = {
        {"~/Desktop", "/home/u/Desktop"}, {"~", "/home/u"},        {"/a//b/./c/", "/a/b/c"},
        {"/", "/"},                       {"rel/./x", "rel/x"},    {"~user/x", "~user/x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(stringByStandardizingPath(c.in), c.out) << c.in;
}

}  // namespace
