// What the module has to say goes through its log, never straight to the browser's standard
// output or error: a browser whose output is a pipe that nobody reads runs a page of uploads to
// its end (tirov_host in a module page test's surroundings, tirov_page_sandbox, with the tests'
// HTTP server).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>

#include "support/command.h"
#include "support/stuck_fifo.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

using tirov_test::shell_quote;

// Shrinks the FIFO at `path` (open for reading) to one page, so that a little output fills it.
bool one_page(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool shrunk = fcntl(fd, F_SETPIPE_SZ, 4096) >= 0;
    close(fd);
    return shrunk;
}

// The browser's standard output and error go to pipes that nobody reads while it runs: its
// output to a pipe of one page, which a few dozen lines fill, its error to one of the usual size
// (the audio libraries' notes take some KiB there). Each of 100 uploads with progress callbacks
// ends within its time-out, the page closes and the browser exits 0; the progress goes to the
// log (a file, at debug level). The run ends within `limit` in any case, killed if need be: a
// browser stuck on its output can end in no other way.
TEST(module_output, uploads_end_while_nobody_reads_the_browsers_output) {
    tirov_test::temp_dir dir;
    const std::string module_dir = dir.file("module");
    ASSERT_EQ(mkdir(module_dir.c_str(), 0700), 0);
    ASSERT_EQ(symlink(TIROV_MODULE, (module_dir + "/libtirov.so").c_str()), 0);
    tirov_test::write_file(module_dir + "/tirov.conf",
                           "[system]\n"
                           "trusted=http://trusted\\.test/.*\n"
                           "[log]\n"
                           "type=file\n"
                           "level=debug\n"
                           "file=@{dlldir}/tirov.log\n"
                           "logconfig=false\n"
                           "logdevice=false\n");
    tirov_test::write_file(
        module_dir + "/lang.conf",
        tirov_test::read_file(tirov_test::source_dir() + "/plugin/conf/lang.conf"));
    const int limit = 120;
    tirov_test::stuck_fifo out(dir.file("stdout"), std::chrono::seconds(limit + 30));
    tirov_test::stuck_fifo err(dir.file("stderr"), std::chrono::seconds(limit + 30));
    ASSERT_TRUE(one_page(out.path()));

    const std::string to_pipes =
        "exec \"$@\" >" + shell_quote(out.path()) + " 2>" + shell_quote(err.path());
    const auto run = tirov_test::run_command(
        shell_quote(PAGE_SANDBOX) + " --work " + shell_quote(dir.file("work")) + " --capture " +
        shell_quote(tirov_test::fixture("speech16.raw")) + " --server -- /usr/bin/timeout -k 5 " +
        std::to_string(limit) + " /bin/sh -c " + shell_quote(to_pipes) + " sh " +
        shell_quote(TIROV_HOST) + " --time-limit " + std::to_string(limit - 20) +
        " --exit-on-page-error --url " +
        shell_quote("http://trusted.test/uploads_in_a_row.html?server=@SERVER@") + " --module " +
        shell_quote(module_dir + "/libtirov.so") + " " + shell_quote(UPLOADS_PAGE));
    const std::string printed = out.text(std::chrono::seconds(10));

    EXPECT_EQ(run.exit_code, 0) << "the browser's output:\n"
                                << printed << "\nits error:\n"
                                << err.text(std::chrono::seconds(10));
    EXPECT_NE(printed.find("all checks passed"), std::string::npos) << printed;
    EXPECT_EQ(tirov_test::occurrences(run.output, "server: POST /upload status 200"), 100u);
    EXPECT_EQ(tirov_test::occurrences(run.output, "server: POST /late status 200"), 1u);
    // The progress of each upload and the time of the late one are in the log, at debug level.
    std::istringstream log(tirov_test::read_file(module_dir + "/tirov.log"));
    int progress_records = 0, time_records = 0;
    for (std::string line; std::getline(log, line);) {
        const bool progress = line.find("] ulnow: ") != std::string::npos;
        const bool time = line.find("] TOTAL TIME: 3.") != std::string::npos;
        if (!progress && !time) continue;
        progress_records += progress;
        time_records += time;
        EXPECT_NE(line.find(" DEBUG "), std::string::npos) << line;
    }
    EXPECT_GE(progress_records, 101);
    EXPECT_EQ(time_records, 1);
}

}  // namespace
