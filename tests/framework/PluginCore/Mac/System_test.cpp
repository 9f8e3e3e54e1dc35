/*
 * Checks that the home, application data and temporary folders follow HOME, XDG_DATA_HOME and
 * TMPDIR, with fallbacks when the last two are unset. Each case sets all three variables before it
 * asks, so none inherits a value from the one before.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "PluginCore/Mac/System.h"

namespace {

// Null removes the variable, which is a different case from setting it to an empty string.
void set_or_unset(const char* name, const char* value) {
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

struct folder_case {
    const char* home;
    const char* xdg_data;  // null: unset
    const char* tmpdir;    // null: unset
    const char* app_data;
    const char* temp;
};

TEST(system_folders, follow_home_xdg_and_tmpdir) {
    const folder_case cases[] = {
        {"/home/u", nullptr, nullptr, "/home/u/.local/share/Dunvik", "/tmp/"},
        {"/home/u", "/xdg/data", "/var/tmp", "/xdg/data/Dunvik", "/var/tmp/"},
        {"/home/u", "/xdg/data/", "/var/tmp/", "/xdg/data/Dunvik", "/var/tmp/"},
        {"/home/u", "", "", "/home/u/.local/share/Dunvik", "/tmp/"},  // empty counts as unset
    };
    for (const folder_case& c : cases) {
        setenv("HOME", c.home, 1);
        set_or_unset("XDG_DATA_HOME", c.xdg_data);
        set_or_unset("TMPDIR", c.tmpdir);
        const std::string name =
            std::string(c.xdg_data ? c.xdg_data : "-") + " " + (c.tmpdir ? c.tmpdir : "-");
        EXPECT_EQ(PF::System::getHomeDirPath(), c.home) << name;
        EXPECT_EQ(PF::System::getAppDataPath("Dunvik"), c.app_data) << name;
        EXPECT_EQ(PF::System::getLocalAppDataPath("Dunvik"), c.app_data) << name;
        EXPECT_EQ(PF::System::getTempPath(), c.temp) << name;
    }
}

}  // namespace
