// The module's log in the project's host: a trusted page logs a great deal through the module,
// in a module page test's surroundings (tirov_page_sandbox), with a log configured by the test.
// The log is written by a thread of its own, so a file-size limit ends only its writes, and a
// destination that blocks (a FIFO nobody reads, a file that does not open, a console nobody
// reads) holds up neither the page nor the shut-down, which gives up on the log within its one
// limit; every dropped record is counted; the log writes only its own files and rolls over
// within its bound; a clean shut-down, and an exit without one, write out every record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/regex.hpp>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "support/command.h"
#include "support/stuck_fifo.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/timing.h"

namespace {

using tirov_test::shell_quote;
using tirov_test::stuck_fifo;

// How a page is run: its query, more host options, what the sandbox adds, another page, where
// the host's standard output goes (empty: with its errors, to the test), and what to do with
// each line of output as it comes.
struct page_run {
    explicit page_run(const std::string& q, const std::string& options = "")
        : query(q), host_options(options) {}

    std::string query;
    std::string host_options;
    std::string sandbox_options;
    std::string page = LOG_PAGE;
    std::string standard_output;
    std::function<void(const std::string& line)> on_line;
};

struct run_result {
    int exit_code = -1;
    std::string output;
    long took_ms = 0;
};

// The number of milliseconds in "trace: <entry> returned after N ms", or -1.
long entry_ms(const std::string& output, const std::string& entry) {
    boost::smatch m;
    if (!boost::regex_search(output, m, boost::regex("trace: " + entry + " returned after (\\d+) ms")))
        return -1;
    return std::stol(m[1]);
}

// The end of the host's output, where a failure is told (the audio libraries' notes come first).
std::string last_lines(const std::string& output) {
    return output.size() > 4000 ? output.substr(output.size() - 4000) : output;
}

// The lines of the page's numbered messages and the counts of the notes of dropped records.
struct counted {
    std::size_t lines = 0;
    std::size_t dropped = 0;
    std::size_t notes = 0;
};

counted count_records(const std::string& text) {
    counted c;
    c.lines = tirov_test::occurrences(text, "] line ");
    const boost::regex note(" (\\d+) log records? w(?:as|ere) dropped: ");
    for (boost::sregex_iterator it(text.begin(), text.end(), note), end; it != end; ++it) {
        c.dropped += std::stoul((*it)[1]);
        ++c.notes;
    }
    return c;
}

// The module linked into a folder of the test's own, beside a tirov.conf that trusts the page,
// logs at `level` to `type` ("file": "tirov.log" in that folder), with `log_keys` added to its
// [log] section.
class module_log : public ::testing::Test {
protected:
    void configure(const std::string& log_keys, const std::string& type = "file",
                   const std::string& level = "info") {
        ASSERT_EQ(mkdir(module_dir().c_str(), 0700), 0);
        ASSERT_EQ(symlink(TIROV_MODULE, module_file().c_str()), 0);
        tirov_test::write_file(module_dir() + "/tirov.conf",
                               "[system]\n"
                               "trusted=http://trusted\\.test/.*\n"
                               "file_permission=all\n"
                               "[log]\n"
                               "type=" + type + "\n"
                               "level=" + level + "\n"
                               "file=@{dlldir}/tirov.log\n"
                               "logconfig=false\n"
                               "logdevice=false\n" +
                                   log_keys);
        tirov_test::write_file(
            module_dir() + "/lang.conf",
            tirov_test::read_file(tirov_test::source_dir() + "/plugin/conf/lang.conf"));
    }

    // Runs the page in the host, under a file-size limit of `file_size_limit` bytes when it is
    // not 0, and ends it after 60 s at the most.
    run_result run(const page_run& how, long file_size_limit = 0) {
        std::string command = "timeout -s KILL 60 ";
        if (file_size_limit)
            command += "prlimit --fsize=" + std::to_string(file_size_limit) + " -- ";
        const std::string name = how.page.substr(how.page.rfind('/') + 1);
        command += shell_quote(PAGE_SANDBOX) + " --work " + shell_quote(file("work")) +
                   " --capture " + shell_quote(tirov_test::fixture("speech16.raw")) + " " +
                   how.sandbox_options + " -- " + shell_quote(TIROV_HOST) +
                   " --time-limit 50 --exit-on-page-error --trace " + how.host_options +
                   " --url " + shell_quote("http://trusted.test/" + name + "?" + how.query) +
                   " --module " + shell_quote(module_file()) + " " + shell_quote(how.page);
        if (!how.standard_output.empty())
            command = "(" + command + " > " + shell_quote(how.standard_output) + ")";
        run_result result;
        const auto before = std::chrono::steady_clock::now();
        FILE* const output = popen((command + " 2>&1").c_str(), "r");
        if (!output) return result;
        char line[8192];
        while (fgets(line, sizeof line, output)) {
            result.output += line;
            if (how.on_line) how.on_line(line);
        }
        const int status = pclose(output);
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - before)
                             .count();
        return result;
    }

    // A folder of its own for the next case of a table.
    void fresh() { m_dir.reset(new tirov_test::temp_dir); }
    std::string file(const std::string& name) const { return m_dir->file(name); }
    std::string module_dir() const { return file("module"); }
    std::string module_file() const { return module_dir() + "/libtirov.so"; }
    std::string log_file(const std::string& suffix = "") const {
        return module_dir() + "/tirov.log" + suffix;
    }

    static bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
    static long size_of(const std::string& path) {
        struct stat s;
        return stat(path.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : -1;
    }

    std::unique_ptr<tirov_test::temp_dir> m_dir{new tirov_test::temp_dir};
};

// A record holds at most 64 KiB of message, the cut's note, and a prefix of date, thread,
// level, source place and function far below 1 KiB.
const long longest_record = 64 * 1024 + 1024;

TEST_F(module_log, a_file_size_limit_ends_the_logs_writes_and_not_the_browser) {
    configure("");
    const long limit = 64 * 1024;
    // One record too large for the limit, then many that each go past it.
    const run_result run = this->run(page_run("big=1&missing=3000"), limit);
    EXPECT_EQ(run.exit_code, 0) << last_lines(run.output);
    EXPECT_NE(run.output.find("all checks passed"), std::string::npos) << last_lines(run.output);
    EXPECT_LE(size_of(log_file()), limit);
    EXPECT_GT(size_of(log_file()), 0);
}

TEST_F(module_log, the_log_file_rolls_over_within_its_bound) {
    const long max_size = 204800;
    configure("max_file_size=" + std::to_string(max_size) + "\nmax_old_files=2\n");
    // About 4 MiB of records, then one of 400 KiB, which the kept files hold.
    const run_result run = this->run(page_run("big=1&lines=4000"));
    ASSERT_EQ(run.exit_code, 0) << last_lines(run.output);

    for (const char* suffix : {"", ".1", ".2"}) {
        EXPECT_TRUE(exists(log_file(suffix))) << suffix;
        EXPECT_LE(size_of(log_file(suffix)), max_size + longest_record) << suffix;
    }
    EXPECT_FALSE(exists(log_file(".3")));
    // The newest records are kept.
    EXPECT_NE(tirov_test::read_file(log_file()).find("last line of the page"), std::string::npos);
}

struct size_case {
    const char* max_file_size;
    int lines;
    bool clamped;  // past the largest size: the largest, with a warning
};

// log.max_file_size over its whole range: past 32 bits it keeps its value (wrapped, 2^32 rolled
// at 200 KiB), and past the largest size, even past 64 bits, it is the largest, with a warning.
TEST_F(module_log, the_size_bound_holds_over_its_whole_range) {
    const size_case cases[] = {
        {"4294967296", 2400, false},  // 2.4 MB of records
        {"99999999999999999999999", 300, true},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.max_file_size);
        fresh();
        configure(std::string("max_file_size=") + c.max_file_size + "\n");
        const run_result run = this->run(page_run("lines=" + std::to_string(c.lines)));
        ASSERT_EQ(run.exit_code, 0) << last_lines(run.output);
        EXPECT_FALSE(exists(log_file(".1"))) << "rolled over";
        EXPECT_GT(size_of(log_file()), c.lines * 1000L);
        const std::string text = tirov_test::read_file(log_file());
        EXPECT_EQ(text.find(std::string("log.max_file_size ") + c.max_file_size +
                            " is past the largest log file size, 1099511627776 bytes") !=
                      std::string::npos,
                  c.clamped);
    }
}

// A page.log linked to another file leaves that file as it was across roll-overs: the log makes
// a file of its own at its name.
TEST_F(module_log, a_link_at_the_log_files_name_leaves_the_other_file_as_it_was) {
    configure("max_file_size=204800\nmax_old_files=2\n");
    const std::string other = file("other");
    const std::string other_data(100000, 'o');
    tirov_test::write_file(other, other_data);
    ASSERT_EQ(symlink(other.c_str(), log_file().c_str()), 0);
    const run_result run = this->run(page_run("lines=600"));  // three roll-overs
    ASSERT_EQ(run.exit_code, 0) << last_lines(run.output);
    EXPECT_EQ(tirov_test::read_file(other), other_data);
    struct stat s;
    ASSERT_EQ(lstat(log_file().c_str(), &s), 0);
    EXPECT_TRUE(S_ISREG(s.st_mode));
    EXPECT_TRUE(exists(log_file(".1")));
    EXPECT_NE(run.output.find("was a symbolic link"), std::string::npos) << last_lines(run.output);
}

// A clean shut-down writes out every record; a second one logs nothing and complains of
// nothing; a message of just under 64 KiB is written whole.
TEST_F(module_log, a_clean_shutdown_writes_out_every_record_and_a_second_one_logs_nothing) {
    configure("");
    const run_result run = this->run(page_run("lines=2000&exact=65530", "--shutdown-twice"));
    ASSERT_EQ(run.exit_code, 0) << last_lines(run.output);
    EXPECT_EQ(run.output.find("log4cplus"), std::string::npos) << last_lines(run.output);

    const std::string text = tirov_test::read_file(log_file());
    std::size_t at = 0;
    for (int i = 0; i < 2000; ++i) {
        at = text.find("] line " + std::to_string(i) + " y", at);
        ASSERT_NE(at, std::string::npos) << "line " << i << " in order";
    }
    EXPECT_NE(text.find("] exact " + std::string(65530 - 6, 'x') + "\n", at), std::string::npos);
    EXPECT_NE(text.find("last line of the page", at), std::string::npos);
}

struct blocked_case {
    const char* what;
    const char* type;  // of the log
    stuck_fifo::reader reader;
};

// The log's destination does not take records (a FIFO nobody reads as the log file, one that
// nobody opens, so that the log file's open blocks, or the host's standard output into a reader
// that never reads, as the console): the page loads, calls the module and logs on as if nothing
// were wrong, and NP_Shutdown gives up on the log within its limit, says so, and the browser
// exits 0.
TEST_F(module_log, a_blocked_destination_holds_up_neither_the_page_nor_the_shutdown) {
    const blocked_case cases[] = {
        {"a log file nobody reads", "file", stuck_fifo::reader::at_once},
        {"a log file that does not open", "file", stuck_fifo::reader::when_let_go},
        {"a console nobody reads", "console", stuck_fifo::reader::at_once},
    };
    for (const blocked_case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        configure("", c.type);
        const bool console = std::string(c.type) == "console";
        stuck_fifo fifo(console ? file("stdout") : log_file(), std::chrono::seconds(40),
                        c.reader);
        page_run how("lines=300&quiet=1");  // about 300 KiB; the FIFO takes 64 KiB
        if (console) how.standard_output = fifo.path();
        const run_result run = this->run(how);
        EXPECT_EQ(run.exit_code, 0) << last_lines(run.output);
        EXPECT_NE(run.output.find("all checks passed"), std::string::npos)
            << last_lines(run.output);
        EXPECT_NE(run.output.find("the log's thread is left running"), std::string::npos)
            << last_lines(run.output);
        const long loading = entry_ms(run.output, "NP_GetEntryPoints");
        const long shutting_down = entry_ms(run.output, "NP_Shutdown");
        EXPECT_GE(loading, 0);
        EXPECT_GE(shutting_down, 0);
        std::cout << c.what << ": NP_GetEntryPoints " << loading << " ms, NP_Shutdown "
                  << shutting_down << " ms, the whole run " << run.took_ms << " ms\n";
        // The browser's thread is held up by the entries alone: the load at once, the shut-down
        // within its limit. The whole run (about 7 s unloaded, the page's own work and the
        // sanitizer's start included) is only bounded far from a hang, as it grows with the
        // machine's load.
        if (tirov_test::timing_bounds_hold) {
            EXPECT_LT(loading, 1000);
            EXPECT_LT(shutting_down, 5000 + 1000);
            EXPECT_LT(run.took_ms, 30000);
        }
        fifo.release();
        if (console) {
            EXPECT_NE(fifo.text().find("] line 0 y"), std::string::npos);
        }
    }
}

// The log file stalls, then takes everything, but only once the browser shuts the plug-in down:
// the records the log dropped meanwhile are counted by a note at the log's close, so that the
// lines written and the notes' counts add up to the lines logged.
TEST_F(module_log, records_dropped_while_the_destination_stalls_are_all_counted) {
    configure("", "file", "warn");
    stuck_fifo fifo(log_file(), std::chrono::seconds(40));
    page_run how("lines=1000&size=20000&level=warn");  // 20 MB: more than the log holds
    how.on_line = [&fifo](const std::string& line) {
        if (line.find("trace: NP_Shutdown()") != std::string::npos) fifo.release();
    };
    const run_result run = this->run(how);
    EXPECT_EQ(run.exit_code, 0) << last_lines(run.output);
    const std::string text = fifo.text();
    const counted c = count_records(text);
    // The page's last line is one more record, written or dropped.
    const std::size_t accounted =
        tirov_test::occurrences(text, "last line of the page") + c.lines + c.dropped;
    // The writer has the shut-down's five seconds to write out 16 MiB once the FIFO is let go.
    // Where time bounds do not hold (ThreadSanitizer) it may not make it, and the process's exit
    // ends what it had left, as the notice at the shut-down says.
    if (!tirov_test::timing_bounds_hold &&
        run.output.find("the log's thread is left running") != std::string::npos) {
        EXPECT_LE(accounted, 1001u);
        return;
    }
    EXPECT_GT(c.dropped, 0u) << "nothing was dropped";
    EXPECT_EQ(accounted, 1001u) << c.lines << " lines, " << c.notes << " notes";
}

// The device listing and the log both stuck: the shut-down gives up on both within its one
// limit of five seconds, not five for each. At the info level the listing's thread has logged
// before it got stuck, so the process exits with a thread of the module that holds per-thread
// data of a library the module brought in (a sanitizer's leak check at exit reads it).
TEST_F(module_log, the_shutdown_shares_its_limit_between_the_parts_and_the_log) {
    configure("");
    stuck_fifo fifo(log_file(), std::chrono::seconds(40), stuck_fifo::reader::when_let_go);
    page_run how("shutdown");
    how.sandbox_options = "--slow-listing 30";
    how.page = tirov_test::source_dir() + "/tests/module/pages/slow_listing.html";
    const run_result run = this->run(how);
    EXPECT_EQ(run.exit_code, 0) << last_lines(run.output);
    EXPECT_NE(run.output.find("all checks passed"), std::string::npos) << last_lines(run.output);
    const long shutting_down = entry_ms(run.output, "NP_Shutdown");
    std::cout << "NP_Shutdown with the listing and the log stuck: " << shutting_down << " ms\n";
    EXPECT_GE(shutting_down, 4500) << last_lines(run.output);
    if (tirov_test::timing_bounds_hold) {
        EXPECT_LT(shutting_down, 5000 + 1000) << last_lines(run.output);
    }
}

struct exit_case {
    const char* what;
    bool stuck;  // the log file a FIFO nobody reads
};

// A browser that exits without NP_Shutdown (as WebKit does) while records are queued: the
// process ends cleanly, having written every record, or, with a destination that takes none,
// within the shut-down's limit.
TEST_F(module_log, an_exit_without_shutdown_is_clean_and_writes_out_the_log) {
    const exit_case cases[] = {{"the log file takes the records", false},
                               {"the log file takes none", true}};
    for (const exit_case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        configure("");
        std::unique_ptr<stuck_fifo> fifo;
        if (c.stuck) fifo.reset(new stuck_fifo(log_file(), std::chrono::seconds(40)));
        const run_result run = this->run(page_run("lines=1000", "--exit-without-shutdown"));
        EXPECT_EQ(run.exit_code, 0) << last_lines(run.output);
        EXPECT_NE(run.output.find("all checks passed"), std::string::npos)
            << last_lines(run.output);
        EXPECT_EQ(run.output.find("NP_Shutdown"), std::string::npos);
        if (c.stuck) {
            // The exit waits 5 s at most for the log; the whole run is only bounded far from a
            // hang, as it grows with the machine's load.
            if (tirov_test::timing_bounds_hold) {
                EXPECT_LT(run.took_ms, 30000);
            }
            continue;
        }
        const std::string text = tirov_test::read_file(log_file());
        EXPECT_EQ(count_records(text).lines, 1000u);
        EXPECT_NE(text.find("last line of the page"), std::string::npos);
    }
}

}  // namespace
