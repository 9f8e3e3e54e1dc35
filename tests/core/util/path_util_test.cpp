/*
 * Checks path template expansion, the paths of the module's own file and the logging of
 * last-resort reports. The expansion tests set environment variables and compare whole results,
 * while the module tests take the running executable's folder from /proc as the expected answer.
 * One module test runs this same program again in a shell to repeat another under a different
 * start. Environment changes are not undone, so each expansion test sets the variables its own
 * result depends on.
 */
#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "PluginAuto/log4cplus/Log.h"
#include "core/util/path_util.h"
#include "support/command.h"
#include "support/log_capture.h"

namespace {

using tirov::util::path_interpolate;

const char* const uuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

// readlink adds no terminating null, so the string is built from the returned length. A failed
// read gives an empty folder.
std::string self_folder() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(0, exe.rfind('/'));
}

TEST(path_interpolate, expands_every_template_in_order) {
    setenv("HOME", "/home/user", 1);
    setenv("XDG_DATA_HOME", "/data", 1);
    // With this unset, the desktop folder comes from HOME, hence /home/user/Desktop below.
    unsetenv("XDG_DESKTOP_DIR");
    struct expand_case { const char* in; std::string expected; };
    const expand_case cases[] = {
        {"plain/path.txt", "plain/path.txt"},
        {"@{appdata}/a.log", "/data/Dunvik/a.log"},
        {"@{desktop}/x", "/home/user/Desktop/x"},
        {"@{dlldir}/tirov.conf", self_folder() + "/tirov.conf"},
        {"@{APPDATA}/@{Desktop}", "@{APPDATA}/@{Desktop}"},  // templates are case-sensitive
        {"@{appdata}@{appdata}", "/data/Dunvik/data/Dunvik"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_interpolate(c.in), c.expected) << c.in;
}

TEST(path_interpolate, one_uuid_per_call) {
    const std::string first = path_interpolate("@{random-uuid}/@{random-uuid}");
    boost::smatch m;
    ASSERT_TRUE(boost::regex_match(first, m, boost::regex(std::string("(") + uuid + ")/(" + uuid + ")")))
        << first;
    EXPECT_EQ(m[1], m[2]);
    EXPECT_NE(path_interpolate("@{random-uuid}"), m[1].str());
}

// The appdata step gives /data/@{desktop}/Dunvik, and the later desktop step then puts /desk in
// it. The doubled slash stays, as paths are not normalised.
TEST(path_interpolate, a_folder_holding_a_later_template_is_expanded_again) {
    setenv("XDG_DATA_HOME", "/data/@{desktop}", 1);
    setenv("XDG_DESKTOP_DIR", "/desk", 1);
    EXPECT_EQ(path_interpolate("@{appdata}"), "/data//desk/Dunvik");
}

TEST(module_paths, point_beside_the_module_file) {
    EXPECT_EQ(tirov::util::dynlib_dirpath(), self_folder());
    EXPECT_EQ(tirov::util::dynlib_dir_sibling_path("lang.conf"), self_folder() + "/lang.conf");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(tirov::util::dynlib_path().rfind(self_folder() + "/", 0), 0u);
}

TEST(module_paths, found_however_the_program_was_started) {
    // Started by its bare name through PATH from another folder, the program is told only that
    // name; the module paths must still point beside its file.
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    const std::string exe(buf, static_cast<size_t>(n));
    const std::string name = exe.substr(exe.rfind('/') + 1);
    // The filter limits the child to the other module test, so it never starts a further child.
    // Its exit code carries that test's result.
    const tirov_test::command_result r = tirov_test::run_command(
        "cd / && PATH=" + tirov_test::shell_quote(self_folder()) + ":\"$PATH\" " + name +
        " --gtest_filter=module_paths.point_beside_the_module_file");
    EXPECT_EQ(r.exit_code, 0) << r.output;
}

struct despair_case {
    const char* level;
    const char* written;  // the record's level
};

// A report goes into the log, never around it, at the level it names.
TEST(notify_in_despair, logs_at_the_named_level) {
    const despair_case cases[] = {
        {"trace", "TRACE"}, {"debug", "DEBUG"}, {"info", "INFO"},   {"warn", "WARN"},
        {"error", "ERROR"}, {"fatal", "ERROR"}, {"other", "INFO"},
    };
    // Capturing from trace upwards keeps even the lowest record.
    const tirov_test::log_capture log(PF::Log::LogLevel_Trace);
    testing::internal::CaptureStdout();
    // Each message ends in its level name, so fatal and error, both written as ERROR, can still be
    // looked up separately.
    for (const despair_case& c : cases)
        tirov::util::notify_in_despair(c.level, std::string("disk is full at ") + c.level, true);
    for (const despair_case& c : cases)
        EXPECT_EQ(log.level(std::string("disk is full at ") + c.level), c.written) << c.level;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
