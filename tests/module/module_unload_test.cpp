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

namespace {

using tirov_test::shell_quote;

struct way_case {
    const char* way;
    const char* mapped;  // what the loader says after its unload; null: it does not unload
};
const way_case way_cases[] = {
    {"unload-without-shutdown", "module still mapped: yes"},
    {"exit-without-shutdown", nullptr},
    {"shutdown-and-unload", "module still mapped: no"},
};

TEST(module_unload, every_way_out_ends_cleanly_and_writes_out_the_log) {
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
                "timeout -s KILL 60 " + shell_quote(PAGE_SANDBOX) + " --work " +
                shell_quote(dir.file("work")) + " --capture " +
                shell_quote(tirov_test::fixture("speech16.raw")) + " -- " +
                shell_quote(MODULE_LOADER) + " " + shell_quote(module) + " " + c.way);
            EXPECT_EQ(run.exit_code, 0) << run.output;
            if (c.mapped) {
                EXPECT_NE(run.output.find(c.mapped), std::string::npos) << run.output;
            }

            // The start's records and the shut-down's, which the exit runs when the browser
            // did not.
            const std::string log = tirov_test::read_file(module_dir + "/tirov.log");
            EXPECT_NE(log.find("Initialization done"), std::string::npos) << log;
            EXPECT_NE(log.find("StaticDeinitialize"), std::string::npos) << log;
        }
    }
}

}  // namespace
