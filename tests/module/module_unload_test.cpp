// The module's ways out, as browsers take them, with a small loader program (module_loader.cpp)
// in a module page test's surroundings (tirov_page_sandbox) and the module logging to a file:
// an unload without NP_Shutdown followed by the process's exit, an exit without NP_Shutdown and
// without an unload, and NP_Shutdown before the unload. Each process ends cleanly, the log is
// written out, and the module stays mapped after an unload exactly when it was not shut down.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/command.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/timing.h"

namespace {

using tirov_test::shell_quote;

struct way_case {
    const char* way;
    bool shuts_down;  // NP_Shutdown is called
    bool unloads;     // dlclose is called, after which the loader says whether it is still mapped
};
const way_case way_cases[] = {
    {"unload-without-shutdown", false, true},
    {"exit-without-shutdown", false, false},
    {"shutdown-and-unload", true, true},
};

TEST(module_unload, every_way_out_ends_cleanly_and_writes_out_the_log) {
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer on a loaded machine the device listing may outlast the shut-down's
    // wait and then end before the process does, its thread not joined yet: the giving-up this
    // test allows there, which the sanitizer would report as a thread leak.
    const std::string leaks_told = "TSAN_OPTIONS=\"$TSAN_OPTIONS:report_thread_leaks=0\" ";
#else
    const std::string leaks_told;
#endif
    for (const way_case& c : way_cases) {
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(std::string(c.way) + ", round " + std::to_string(round));
            tirov_test::temp_dir dir;
            const std::string module_dir = dir.file("module");
            ASSERT_EQ(mkdir(module_dir.c_str(), 0700), 0);
            const std::string module = module_dir + "/libtirov.so";
            ASSERT_EQ(symlink(TIROV_MODULE, module.c_str()), 0);
            tirov_test::write_file(module_dir + "/tirov.conf",
                                   "[log]\ntype=file\nlevel=info\nfile=@{dlldir}/tirov.log\n"
                                   "logconfig=false\nlogdevice=false\n");
            tirov_test::write_file(
                module_dir + "/lang.conf",
                tirov_test::read_file(tirov_test::source_dir() + "/plugin/conf/lang.conf"));

            const tirov_test::command_result run = tirov_test::run_command(
                leaks_told + "timeout -s KILL 60 " + shell_quote(PAGE_SANDBOX) + " --work " +
                shell_quote(dir.file("work")) + " --capture " +
                shell_quote(tirov_test::fixture("speech16.raw")) + " -- " +
                shell_quote(MODULE_LOADER) + " " + shell_quote(module) + " " + c.way);
            EXPECT_EQ(run.exit_code, 0) << run.output;

            // The start's records, and the shut-down's, which the exit runs when the browser
            // did not: it ends the work and stops what the work used, or says what still runs
            // (the device listing, on a machine so loaded that it outlasts the shut-down's wait).
            const std::string log = tirov_test::read_file(module_dir + "/tirov.log");
            EXPECT_NE(log.find("Initialization done"), std::string::npos) << log;
            EXPECT_EQ(log.find("the process exits without NP_Shutdown") != std::string::npos,
                      !c.shuts_down)
                << log;
            const bool stopped = log.find("StaticDeinitialize") != std::string::npos;
            const bool stays = log.find("still running at shut-down; the module stays loaded") !=
                               std::string::npos;
            EXPECT_NE(stopped, stays) << log;
            if (tirov_test::timing_bounds_hold) {
                EXPECT_TRUE(stopped) << log;
            }

            // A module shut down that holds nothing is unloaded; one that was not shut down
            // holds itself, and so does one whose work still runs.
            if (c.unloads) {
                const bool mapped = !c.shuts_down || stays;
                EXPECT_NE(run.output.find(std::string("module still mapped: ") +
                                          (mapped ? "yes" : "no")),
                          std::string::npos)
                    << run.output;
            }
        }
    }
}

}  // namespace
