// The module's log in the project's host: a trusted page logs a great deal through the module,
// in a module page test's surroundings (tirov_page_sandbox), with a log file configured by the
// test. The log is written off the browser's main thread, so a file-size limit ends only its
// writes; it rolls over within its bound; and a clean shut-down writes out every record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/command.h"
#include "support/stuck_fifo.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/timing.h"

namespace {

using tirov_test::shell_quote;

// The module linked into a folder of the test's own, beside a tirov.conf that trusts the page,
// logs at info level to "tirov.log" in that folder, and adds `log_keys` to its [log] section.
class module_log : public ::testing::Test {
protected:
    void configure(const std::string& log_keys) {
        ASSERT_EQ(mkdir(module_dir().c_str(), 0700), 0);
        ASSERT_EQ(symlink(TIROV_MODULE, module_file().c_str()), 0);
        tirov_test::write_file(module_dir() + "/tirov.conf",
                               "[system]\n"
                               "trusted=http://trusted\\.test/.*\n"
                               "file_permission=all\n"
                               "[log]\n"
                               "type=file\n"
                               "level=info\n"
                               "file=@{dlldir}/tirov.log\n"
                               "logconfig=false\n"
                               "logdevice=false\n" +
                                   log_keys);
        tirov_test::write_file(
            module_dir() + "/lang.conf",
            tirov_test::read_file(tirov_test::source_dir() + "/plugin/conf/lang.conf"));
    }

    // Runs the page with `query` in the host, under a file-size limit of `file_size_limit`
    // bytes when it is not 0.
    tirov_test::command_result run_page(const std::string& query, const std::string& host_options,
                                        long file_size_limit = 0) {
        std::string command;
        if (file_size_limit)
            command = "prlimit --fsize=" + std::to_string(file_size_limit) + " -- ";
        command += shell_quote(PAGE_SANDBOX) + " --work " + shell_quote(dir.file("work")) +
                   " --capture " + shell_quote(tirov_test::fixture("speech16.raw")) + " -- " +
                   shell_quote(TIROV_HOST) + " --time-limit 100 --exit-on-page-error " +
                   host_options + " --url " +
                   shell_quote("http://trusted.test/log_flood.html?" + query) + " --module " +
                   shell_quote(module_file()) + " " + shell_quote(LOG_PAGE);
        return tirov_test::run_command(command);
    }

    std::string module_dir() const { return dir.file("module"); }
    std::string module_file() const { return module_dir() + "/libtirov.so"; }
    std::string log_file(const std::string& suffix = "") const {
        return module_dir() + "/tirov.log" + suffix;
    }

    static bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
    static long size_of(const std::string& path) {
        struct stat s;
        return stat(path.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : -1;
    }

    tirov_test::temp_dir dir;
};

// The end of the host's output, where a failure is told (the audio libraries' notes come first).
std::string last_lines(const std::string& output) {
    return output.size() > 4000 ? output.substr(output.size() - 4000) : output;
}

// A record holds at most 64 KiB of message, the cut's note, and a prefix of date, thread,
// level, source place and function far below 1 KiB.
const long longest_record = 64 * 1024 + 1024;

TEST_F(module_log, a_file_size_limit_ends_the_logs_writes_and_not_the_browser) {
    configure("");
    const long limit = 64 * 1024;
    // One record too large for the limit, then many that each go past it.
    const auto run = run_page("big=1&missing=3000", "", limit);
    EXPECT_EQ(run.exit_code, 0) << last_lines(run.output);
    EXPECT_NE(run.output.find("all checks passed"), std::string::npos) << last_lines(run.output);
    EXPECT_LE(size_of(log_file()), limit);
    EXPECT_GT(size_of(log_file()), 0);
}

TEST_F(module_log, the_log_file_rolls_over_within_its_bound) {
    const long max_size = 204800;
    configure("max_file_size=" + std::to_string(max_size) + "\nmax_old_files=2\n");
    // About 4 MiB of records, then one of 400 KiB, which the kept files hold.
    const auto run = run_page("big=1&lines=4000", "");
    ASSERT_EQ(run.exit_code, 0) << last_lines(run.output);

    for (const char* suffix : {"", ".1", ".2"}) {
        EXPECT_TRUE(exists(log_file(suffix))) << suffix;
        EXPECT_LE(size_of(log_file(suffix)), max_size + longest_record) << suffix;
    }
    EXPECT_FALSE(exists(log_file(".3")));
    // The newest records are kept.
    EXPECT_NE(tirov_test::read_file(log_file()).find("last line of the page"), std::string::npos);
}

TEST_F(module_log, a_clean_shutdown_writes_out_every_record_and_a_second_one_logs_nothing) {
    configure("");
    const auto run = run_page("lines=2000", "--shutdown-twice");
    ASSERT_EQ(run.exit_code, 0) << last_lines(run.output);
    // The second NP_Shutdown finds logging stopped and writes nothing, log4cplus's complaint of a
    // logger without destinations included.
    EXPECT_EQ(run.output.find("log4cplus"), std::string::npos) << last_lines(run.output);

    const std::string text = tirov_test::read_file(log_file());
    std::size_t at = 0;
    for (int i = 0; i < 2000; ++i) {
        at = text.find("] line " + std::to_string(i) + " y", at);
        ASSERT_NE(at, std::string::npos) << "line " << i << " in order";
    }
    EXPECT_NE(text.find("last line of the page", at), std::string::npos);
}

// The log file hangs (a FIFO nobody reads): the page logs on as if nothing were wrong, and
// NP_Shutdown gives up on the log within its limit, says so, and the browser goes on.
TEST_F(module_log, a_hung_log_file_holds_up_neither_the_page_nor_the_shutdown) {
    configure("");
    tirov_test::stuck_fifo fifo(log_file(), std::chrono::seconds(90));
    const auto before = std::chrono::steady_clock::now();
    // About 3 MiB of records: the FIFO takes 64 KiB.
    const auto run = run_page("lines=3000", "");
    const long took_s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - before)
            .count();
    EXPECT_EQ(run.exit_code, 0) << last_lines(run.output);
    EXPECT_NE(run.output.find("all checks passed"), std::string::npos) << last_lines(run.output);
    EXPECT_NE(run.output.find("the log's thread is left running"), std::string::npos)
        << last_lines(run.output);
    // The plug-in's parts and the log get 5 s each at shut-down; the FIFO holds out far longer.
    if (tirov_test::timing_bounds_hold) {
        EXPECT_LT(took_s, 45);
    }
}

}  // namespace
