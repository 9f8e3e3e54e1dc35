#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <sstream>
#include <thread>

#include "PluginAuto/log4cplus/Log.h"
#include "PluginAuto/log4cplus/LogFile.h"
#include "core/util/log.h"
#include "support/fake_factory.h"
#include "support/joining_thread.h"
#include "support/stuck_fifo.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/timing.h"
#include "support/wait_until.h"

namespace {

using tirov_test::fake_factory;
using Methods = PF::FactoryBase::LogMethodList;

// Each test starts logging with its own factory answers and stops it afterwards.
class log_test : public ::testing::Test {
protected:
    void start(PF::Log::LogLevel level, const Methods& methods,
               const PF::LogFileLimits& limits = PF::LogFileLimits()) {
        fake_factory::get().m_level = level;
        fake_factory::get().m_methods = methods;
        fake_factory::get().m_limits = limits;
        PF::Log::initLogging();
    }
    void TearDown() override { PF::Log::stopLogging(); }

    std::string log_file() const { return dir.file("test.log"); }
    std::string log_text() const {
        PF::Log::flush();
        return tirov_test::read_file(log_file());
    }

    tirov_test::temp_dir dir;
};

void write_all_levels() {
    PF::Log::trace("", "at trace", "a.cpp", 1, "f");
    PF::Log::debug("", "at debug", "a.cpp", 2, "f");
    PF::Log::info("", "at info", "a.cpp", 3, "f");
    PF::Log::warn("", "at warn", "a.cpp", 4, "f");
    PF::Log::error("", "at error", "a.cpp", 5, "f");
    PF::Log::fatal("", "at fatal", "a.cpp", 6, "f");
}

struct threshold_case {
    int factory_level;
    const char* lowest_written;  // the lowest level whose record reaches the file
};

TEST_F(log_test, factory_level_sets_the_threshold) {
    const threshold_case cases[] = {
        {1, "trace"}, {2, "debug"}, {4, "info"}, {8, "warn"}, {16, "error"},
        {0, "warn"},  // unknown levels mean warn
        {32, "warn"},
    };
    const char* order[] = {"trace", "debug", "info", "warn", "error"};
    for (const auto& c : cases) {
        start(static_cast<PF::Log::LogLevel>(c.factory_level),
              {{PF::Log::LogMethod_File, log_file()}});
        write_all_levels();
        const std::string text = log_text();
        bool reached = false;
        for (const char* level : order) {
            reached = reached || std::string(level) == c.lowest_written;
            EXPECT_EQ(text.find(std::string("at ") + level) != std::string::npos, reached)
                << "factory level " << c.factory_level << ", record " << level;
        }
        // fatal is written at the error level, so every threshold lets it through
        EXPECT_NE(text.find("ERROR PluginFramework <> - a.cpp:6 - f - at fatal"), std::string::npos)
            << text;
        PF::Log::stopLogging();
    }
}

TEST_F(log_test, record_text_names_file_line_and_function) {
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, log_file()}});
    PF::Log::info("ignored logger name", "hello", "a.cpp", 12, "f");
    const std::string text = log_text();
    EXPECT_NE(text.find(" INFO PluginFramework <> - a.cpp:12 - f - hello\n"), std::string::npos)
        << text;
}

// Each record starts with the local date and time ("%m-%d-%y %H:%M:%S,%q"), then the thread.
TEST_F(log_test, records_carry_the_date_and_time) {
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, log_file()}});
    const std::time_t before = std::time(nullptr);
    PF::Log::info("", "dated", "a.cpp", 1, "f");
    const std::time_t after = std::time(nullptr);
    const std::string text = log_text();
    boost::smatch m;
    ASSERT_TRUE(boost::regex_search(
        text, m,
        boost::regex("^(\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d),\\d{3} \\[\\d+\\] INFO "
                     "PluginFramework <> - a\\.cpp:1 - f - dated\n")))
        << text;
    std::tm local = {};
    local.tm_isdst = -1;
    std::istringstream stamp(m[1].str());
    stamp >> std::get_time(&local, "%m-%d-%y %H:%M:%S");
    ASSERT_FALSE(stamp.fail()) << m[1];
    const std::time_t written = std::mktime(&local);
    EXPECT_GE(written, before - 1);
    EXPECT_LE(written, after + 1);
}

// The console is the process's standard output, written at its descriptor.
TEST_F(log_test, console_and_file_both_receive_records) {
    testing::internal::CaptureStdout();
    start(PF::Log::LogLevel_Info,
          {{PF::Log::LogMethod_Console, ""}, {PF::Log::LogMethod_File, log_file()}});
    PF::Log::info("", "to both", "a.cpp", 1, "f");
    PF::Log::stopLogging();  // writes out what is queued
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("a.cpp:1 - f - to both"), std::string::npos);
    EXPECT_NE(log_text().find("a.cpp:1 - f - to both"), std::string::npos);
}

TEST_F(log_test, no_destination_discards_records_silently) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    start(PF::Log::LogLevel_Trace, {{static_cast<PF::Log::LogMethod>(7), "ignored"}});
    PF::Log::error("", "nowhere", "a.cpp", 1, "f");
    PF::Log::stopLogging();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// What is logged while logging reads its configuration (the configuration's own messages) waits
// and is written once logging runs, at its threshold; without a destination, its errors go to
// standard error.
TEST_F(log_test, records_of_the_configuration_are_written_once_logging_runs) {
    fake_factory::get().on_configure = [] {
        TIROV_LOG_INFO("initializing settings...");
        TIROV_LOG_DEBUG("below the threshold");
        TIROV_LOG_ERROR("cannot read the configuration: broken");
    };
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, log_file()}});
    PF::Log::info("", "after the start", "a.cpp", 1, "f");
    const std::string text = log_text();
    const std::size_t early = text.find("] initializing settings...\n");
    EXPECT_NE(early, std::string::npos) << text;
    EXPECT_LT(early, text.find("] cannot read the configuration: broken\n")) << text;
    EXPECT_LT(text.find("] cannot read the configuration: broken\n"),
              text.find(" - f - after the start\n"));
    EXPECT_EQ(text.find("below the threshold"), std::string::npos) << text;
    PF::Log::stopLogging();

    testing::internal::CaptureStderr();
    start(PF::Log::LogLevel_Info, {});
    PF::Log::stopLogging();  // the log's thread has told them by then
    const std::string said = testing::internal::GetCapturedStderr();
    fake_factory::get().on_configure = nullptr;
    EXPECT_NE(said.find("] cannot read the configuration: broken\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("initializing settings"), std::string::npos) << said;
}

TEST_F(log_test, starting_empties_an_existing_log_file) {
    tirov_test::write_file(log_file(), "old record\n");
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, log_file()}});
    PF::Log::info("", "new record", "a.cpp", 1, "f");
    EXPECT_EQ(log_text().find("old record"), std::string::npos);
    EXPECT_NE(log_text().find("new record"), std::string::npos);
}

TEST_F(log_test, a_log_file_name_that_is_not_utf8_is_still_used) {
    const std::string latin1_name = dir.file("caf\xe9.log");
    EXPECT_NO_THROW(start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, latin1_name}}));
    PF::Log::info("", "written", "a.cpp", 1, "f");
    PF::Log::flush();
    EXPECT_NE(tirov_test::read_file(latin1_name).find("a.cpp:1 - f - written"), std::string::npos);
}

TEST_F(log_test, second_start_adds_nothing_until_stopped) {
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, log_file()}});
    fake_factory::get().m_methods.push_back({PF::Log::LogMethod_File, log_file()});
    PF::Log::initLogging();  // already started: the second destination is not added
    PF::Log::info("", "once", "a.cpp", 1, "f");
    const std::string text = log_text();
    EXPECT_EQ(text.find("once"), text.rfind("once"));

    PF::Log::stopLogging();
    fake_factory::get().m_level = PF::Log::LogLevel_Error;
    PF::Log::initLogging();  // configured anew from the factory
    PF::Log::info("", "below the new threshold", "a.cpp", 1, "f");
    PF::Log::error("", "above it", "a.cpp", 1, "f");
    EXPECT_EQ(log_text().find("below the new threshold"), std::string::npos);
    EXPECT_NE(log_text().find("above it"), std::string::npos);
}

TEST_F(log_test, text_that_is_not_utf8_is_refused) {
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, log_file()}});
    EXPECT_THROW(PF::Log::info("", "bad \xff byte", "a.cpp", 1, "f"), std::exception);
    // A disabled level composes nothing, so nothing is refused either.
    EXPECT_NO_THROW(PF::Log::debug("", "bad \xff byte", "a.cpp", 1, "f"));
}

TEST_F(log_test, statements_carry_the_thread_prefix_and_never_throw) {
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, log_file()}});
    TIROV_LOG_INFO(boost::format("task(%1%) canceling") % 7);
    TIROV_LOG_WARN("bad \xff byte");                         // not UTF-8
    TIROV_LOG_ERROR(boost::format("%1% and %2%") % "one");  // too few arguments
    const std::string text = log_text();
    const std::string thread = boost::lexical_cast<std::string>(boost::this_thread::get_id());
    EXPECT_NE(text.find("tirov[thread:" + thread + "] task(7) canceling"), std::string::npos)
        << text;
    EXPECT_NE(text.find("ERROR PluginFramework <> - " __FILE__),
              std::string::npos);
    EXPECT_NE(text.find("tirov[thread:" + thread + "] log::warn error: Invalid UTF-8"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("tirov[thread:" + thread + "] log::error error: "), std::string::npos)
        << text;
}

// ---- the log's thread ----

// The ids of the process's threads.
std::set<std::string> thread_ids() {
    std::set<std::string> ids;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return ids;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ids.insert(entry->d_name);
    closedir(tasks);
    return ids;
}

std::set<std::string> without(const std::set<std::string>& ids, const std::set<std::string>& gone) {
    std::set<std::string> left;
    std::set_difference(ids.begin(), ids.end(), gone.begin(), gone.end(),
                        std::inserter(left, left.end()));
    return left;
}

// The signals a thread of this process blocks, from its "SigBlk:" mask.
unsigned long long blocked_signals(const std::string& thread_id) {
    std::ifstream status("/proc/self/task/" + thread_id + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 7, "SigBlk:") == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

unsigned long long signal_bit(int signal) {
    return 1ull << (signal - 1);
}

// A write past the process's file-size limit raises SIGXFSZ at the writing thread, one to a pipe
// without a reader SIGPIPE, and either ends the process unless that thread blocks it: the log's
// writer blocks those two. Every other signal it takes as the thread that started it has it, so
// that a fault on it (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) reaches the browser's crash
// handler and the sanitizers' reports; the thread that logs (the browser's) keeps its own mask.
TEST_F(log_test, the_logs_thread_blocks_only_the_signals_its_writes_raise) {
    const std::set<std::string> before = thread_ids();
    const std::string self = std::to_string(gettid());
    const unsigned long long own = blocked_signals(self);
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, log_file()}});
    PF::Log::info("", "from the main thread", "a.cpp", 1, "f");
    ASSERT_TRUE(PF::Log::flush());
    const unsigned long long writes = signal_bit(SIGPIPE) | signal_bit(SIGXFSZ);
    int started = 0;
    for (const std::string& id : without(thread_ids(), before)) {
        ++started;
        const unsigned long long mask = blocked_signals(id);
        EXPECT_EQ(mask, own | writes) << "thread " << id << std::hex << ": " << mask;
        for (const int fatal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
            EXPECT_EQ(mask & signal_bit(fatal), 0u) << "thread " << id << ", signal " << fatal;
    }
    EXPECT_GE(started, 1);
    EXPECT_EQ(blocked_signals(self), own);
}

// log4cplus starts a pool of threads as its library loads, for appenders that append on a thread
// of their own; the log has none (its sink only queues for its writer). Logging brings its writer
// and no other thread: starting it adds the writer alone and ends the library's idle threads, and
// stopping it ends the writer, so no idle thread of the library is left in the browser while the
// module is loaded.
TEST_F(log_test, logging_brings_its_writer_and_no_other_thread) {
    const std::set<std::string> before = thread_ids();
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, log_file()}});
    ASSERT_TRUE(PF::Log::flush());
    const std::set<std::string> running = thread_ids();
    // The pool's threads end as logging starts; one may still be on its way out.
    EXPECT_TRUE(tirov_test::wait_until([&before] {
        return !without(before, thread_ids()).empty();
    })) << "the library's idle threads are left";
    ASSERT_TRUE(PF::Log::stopLogging());
    const std::set<std::string> after = thread_ids();
    std::cout << "threads before logging starts: " << before.size()
              << ", while it runs: " << running.size() << ", after it stops: " << after.size()
              << "\n";
    EXPECT_EQ(without(running, before).size(), 1u) << "threads started with the log";
    EXPECT_EQ(without(without(running, after), before).size(), 1u) << "threads ended with the log";
    EXPECT_TRUE(without(after, running).empty());
}

TEST_F(log_test, every_record_logged_before_logging_stops_is_written_in_order) {
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, log_file()}});
    const int records = 3000;
    std::thread worker([] {
        for (int i = 0; i < records; ++i)
            PF::Log::info("", "worker " + std::to_string(i) + ";", "a.cpp", 1, "f");
    });
    for (int i = 0; i < records; ++i)
        PF::Log::info("", "main " + std::to_string(i) + ";", "a.cpp", 1, "f");
    worker.join();
    PF::Log::stopLogging();  // no flush before: stopping writes out the queue

    const std::string text = tirov_test::read_file(log_file());
    for (const char* thread : {"main ", "worker "}) {
        std::size_t at = 0;
        for (int i = 0; i < records; ++i) {
            at = text.find(std::string(thread) + std::to_string(i) + ";", at);
            ASSERT_NE(at, std::string::npos) << thread << i << " in order";
        }
    }
}

// ---- a destination that blocks ----

struct flood_case {
    const char* what;
    int records;
    std::size_t message_size;
    bool recovers_at_stop;  // the FIFO reads only once logging stops, else before one more record
};

// The log's file hangs (a FIFO nobody reads) while records come much faster than it could take
// them: no call waits for it, what the queue cannot hold is dropped, and once the file takes
// records again the next one is preceded by the count of those lost, or, when it recovers only
// while logging stops, the count closes the log. The records written and the count add up to the
// records logged.
TEST_F(log_test, records_that_a_hung_destination_cannot_take_are_dropped_and_counted) {
    const flood_case cases[] = {
        {"more records than the queue holds", 12000, 10, false},
        {"more bytes than the queue holds", 1000, 20000, false},
        {"recovering only at the stop", 12000, 10, true},
    };
    for (const flood_case& c : cases) {
        SCOPED_TRACE(c.what);
        tirov_test::temp_dir files;
        // Held until let go, however long the flood takes (20 MB of checked text under
        // ThreadSanitizer on a loaded machine takes more than the usual 30 s).
        tirov_test::stuck_fifo fifo(files.file("fifo.log"), std::chrono::seconds(300));
        start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, fifo.path()}});
        const std::string filler(c.message_size, 'f');
        std::chrono::steady_clock::duration longest{};
        for (int i = 0; i < c.records; ++i) {
            const std::string message = "flood " + std::to_string(i) + ";" + filler;
            const auto before = std::chrono::steady_clock::now();
            PF::Log::info("", message, "a.cpp", 1, "f");
            longest = std::max(longest, std::chrono::steady_clock::now() - before);
        }
        // A call that waited for the FIFO would wait until the test lets it go.
        if (tirov_test::timing_bounds_hold) {
            EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 2000);
        }

        if (c.recovers_at_stop) {
            std::thread later([&fifo] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                fifo.release();
            });
            EXPECT_TRUE(PF::Log::stopLogging(std::chrono::seconds(20)));
            later.join();
        } else {
            fifo.release();
            EXPECT_TRUE(PF::Log::flush());  // what was queued is written: there is room again
            PF::Log::info("", "after the flood", "a.cpp", 1, "f");
            EXPECT_TRUE(PF::Log::stopLogging());
        }
        const std::string text = fifo.text();

        const char* const last =
            c.recovers_at_stop ? "$" : "[^\n]* - f - after the flood\n$";
        boost::smatch note;
        ASSERT_TRUE(boost::regex_search(
            text, note,
            boost::regex(" WARN PluginFramework <> - (\\d+) log records were dropped: the log's "
                         "destinations could not keep up\n" +
                         std::string(last))))
            << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
        const int dropped = std::stoi(note[1]);
        EXPECT_GT(dropped, 0);
        EXPECT_EQ(tirov_test::occurrences(text, " - f - flood "),
                  static_cast<std::size_t>(c.records - dropped));
        EXPECT_EQ(tirov_test::occurrences(text, " dropped: "), 1u);
        // The records kept are the first ones, in order.
        std::size_t at = 0;
        for (int i = 0; i < c.records - dropped; ++i) {
            at = text.find(" - f - flood " + std::to_string(i) + ";", at);
            ASSERT_NE(at, std::string::npos) << "flood " << i << " in order";
        }
    }
}

// A standard stream of the process (output, error) made a file or FIFO of the test's own while it
// lives: standard output a FIFO nobody reads, for the console log; standard error a file, for the
// notices about the log, which come from a thread of the log's, so that a test waits for them.
class stream_into {
public:
    stream_into(int stream, const std::string& path)
        : m_stream(stream),
          m_path(path),
          m_saved(dup(stream)),
          m_into(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {
        if (m_saved < 0 || m_into < 0 || dup2(m_into, stream) < 0)
            throw std::runtime_error("cannot put a standard stream into " + path);
    }
    ~stream_into() {
        dup2(m_saved, m_stream);
        close(m_saved);
        close(m_into);
    }
    stream_into(const stream_into&) = delete;
    stream_into& operator=(const stream_into&) = delete;

    // What the file holds once it holds `text`, or after 10 s.
    std::string text_with(const std::string& text) const {
        std::string held;
        tirov_test::wait_until([&] {
            held = tirov_test::read_file(m_path);
            return held.find(text) != std::string::npos;
        });
        return held;
    }

private:
    const int m_stream;
    const std::string m_path;
    const int m_saved;
    const int m_into;
};

struct blocking_case {
    const char* what;
    PF::Log::LogMethod method;
    tirov_test::stuck_fifo::reader reader;
};

// A destination that does not take records, from its open on: a log file whose open blocks (a
// FIFO without a reader, as a file on a hung mount) or a console nobody reads. Logging starts at
// once and every call returns at once; the stdio lock of standard output stays free for the
// browser's own writes; the stop gives up within its limit, and the writer left running writes
// everything, then ends, once the destination lets it.
TEST_F(log_test, a_destination_that_blocks_holds_up_no_caller) {
    const blocking_case cases[] = {
        {"a log file whose open blocks", PF::Log::LogMethod_File,
         tirov_test::stuck_fifo::reader::when_let_go},
        {"a console nobody reads", PF::Log::LogMethod_Console,
         tirov_test::stuck_fifo::reader::at_once},
    };
    for (const blocking_case& c : cases) {
        SCOPED_TRACE(c.what);
        tirov_test::temp_dir files;
        tirov_test::stuck_fifo fifo(files.file("fifo"), std::chrono::seconds(10), c.reader);
        std::unique_ptr<stream_into> console;
        if (c.method == PF::Log::LogMethod_Console)
            console.reset(new stream_into(STDOUT_FILENO, fifo.path()));
        const std::set<std::string> threads_before = thread_ids();

        // Checked once standard output is the test's again: gtest reports there.
        const auto before = std::chrono::steady_clock::now();
        start(PF::Log::LogLevel_Info, {{c.method, fifo.path()}});
        const std::string filler(1000, 'f');
        for (int i = 0; i < 300; ++i)  // more than the FIFO holds
            PF::Log::info("", "queued " + std::to_string(i) + ";" + filler, "a.cpp", 1, "f");
        const auto logged = std::chrono::steady_clock::now();
        const bool stdout_free = ftrylockfile(stdout) == 0;
        if (stdout_free) funlockfile(stdout);
        bool ended;
        std::chrono::steady_clock::time_point stopped;
        std::string said;
        {
            const stream_into notices(STDERR_FILENO, files.file("stderr"));
            ended = PF::Log::stopLogging(std::chrono::milliseconds(300));
            stopped = std::chrono::steady_clock::now();
            said = notices.text_with("the log's thread is left running");
        }
        fifo.release();
        const bool writer_ended = tirov_test::wait_until([&] {
            const std::set<std::string> now = thread_ids();
            return std::includes(threads_before.begin(), threads_before.end(), now.begin(),
                                 now.end());
        });
        console.reset();  // the FIFO's last writer
        const std::string text = fifo.text();

        EXPECT_TRUE(stdout_free) << "the log holds the lock of standard output";
        EXPECT_FALSE(ended);
        EXPECT_NE(said.find("the log's thread is left running"), std::string::npos) << said;
        if (tirov_test::timing_bounds_hold) {
            using std::chrono::duration_cast;
            using std::chrono::milliseconds;
            EXPECT_LT(duration_cast<milliseconds>(logged - before).count(), 2000);
            EXPECT_LT(duration_cast<milliseconds>(stopped - logged).count(), 2000);
        }
        EXPECT_TRUE(writer_ended) << "the writer left running has not ended";
        EXPECT_NE(text.find(" - f - queued 299;"), std::string::npos);
        EXPECT_NE(text.find("the log's thread is left running"), std::string::npos);
    }
}

// Stopping logging waits for a hung destination only so long, says so, and leaves the log's
// thread to it; logging starts again meanwhile, and the old thread writes out the rest and ends
// once its destination lets it.
TEST_F(log_test, stopping_gives_up_on_a_hung_destination_within_its_limit) {
    const std::set<std::string> threads_before = thread_ids();
    tirov_test::stuck_fifo fifo(dir.file("fifo.log"));
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, fifo.path()}});
    const std::string filler(1000, 'f');
    const int records = 200;  // three times what the FIFO holds
    for (int i = 0; i < records; ++i)
        PF::Log::info("", "queued " + std::to_string(i) + ";" + filler, "a.cpp", 1, "f");

    const long limit_ms = 300;
    bool ended;
    long took_ms;
    std::string said;
    {
        const stream_into notices(STDERR_FILENO, dir.file("stderr"));
        const auto before = std::chrono::steady_clock::now();
        ended = PF::Log::stopLogging(std::chrono::milliseconds(limit_ms));
        took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - before)
                      .count();
        said = notices.text_with("the log's thread is left running");
    }
    EXPECT_FALSE(ended);
    EXPECT_GE(took_ms, limit_ms);
    if (tirov_test::timing_bounds_hold) {
        EXPECT_LT(took_ms, limit_ms + 2000);
    }
    EXPECT_NE(said.find("the log's thread is left running"), std::string::npos) << said;

    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, log_file()}});
    PF::Log::info("", "logging again", "a.cpp", 1, "f");
    EXPECT_NE(log_text().find("a.cpp:1 - f - logging again"), std::string::npos);
    EXPECT_TRUE(PF::Log::stopLogging());

    const std::string text = fifo.text();
    std::size_t at = 0;
    for (int i = 0; i < records; ++i) {
        at = text.find(" - f - queued " + std::to_string(i) + ";", at);
        ASSERT_NE(at, std::string::npos) << "queued " << i << " in order";
    }
    EXPECT_TRUE(tirov_test::wait_until([&] {
        const std::set<std::string> now = thread_ids();
        return std::includes(threads_before.begin(), threads_before.end(), now.begin(), now.end());
    })) << "the thread left running has not ended";
}

// Standard error a regular file past the process's file-size limit while it lives, with SIGXFSZ
// blocked on the calling thread: a write to standard error on that thread fails and leaves the
// signal pending there, so a test sees whether that thread wrote to standard error at all, as it
// would sit in the write with standard error a file on a hung mount (which a test cannot make).
class stderr_past_the_size_limit {
public:
    explicit stderr_past_the_size_limit(const std::string& path) : m_into(STDERR_FILENO, path) {
        tirov_test::write_file(path, std::string(4096, 'o'));
        sigemptyset(&m_signal);
        sigaddset(&m_signal, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &m_signal, &m_mask);
        getrlimit(RLIMIT_FSIZE, &m_limit);
        rlimit low = m_limit;
        low.rlim_cur = 1024;
        if (setrlimit(RLIMIT_FSIZE, &low) != 0) throw std::runtime_error("setrlimit");
    }
    ~stderr_past_the_size_limit() {
        setrlimit(RLIMIT_FSIZE, &m_limit);
        const timespec now = {0, 0};
        while (sigtimedwait(&m_signal, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }
    stderr_past_the_size_limit(const stderr_past_the_size_limit&) = delete;
    stderr_past_the_size_limit& operator=(const stderr_past_the_size_limit&) = delete;

    // Whether the calling thread has written to standard error since.
    bool written_here() const {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        return sigismember(&pending, SIGXFSZ) == 1;
    }

private:
    const stream_into m_into;
    sigset_t m_signal;
    sigset_t m_mask;
    rlimit m_limit;
};

// Nothing on the thread that starts and stops logging (the browser's) writes to standard error,
// which may block for good (a file on a hung mount): the notice that the stop left the log's
// thread running, and the configuration's errors that no destination takes, are told by a thread
// of the log's.
TEST_F(log_test, nothing_on_the_browsers_thread_writes_to_standard_error) {
    tirov_test::stuck_fifo fifo(dir.file("fifo.log"));
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, fifo.path()}});
    const std::string filler(1000, 'f');
    for (int i = 0; i < 100; ++i)  // more than the FIFO holds
        PF::Log::info("", "queued " + std::to_string(i) + ";" + filler, "a.cpp", 1, "f");
    {
        const stderr_past_the_size_limit notices(dir.file("stderr"));
        EXPECT_FALSE(PF::Log::stopLogging(std::chrono::milliseconds(300)));
        EXPECT_FALSE(notices.written_here()) << "the stop's notice";
    }
    EXPECT_NE(fifo.text().find("the log's thread is left running"), std::string::npos);

    fake_factory::get().on_configure = [] {
        TIROV_LOG_ERROR("cannot read the configuration: broken");
    };
    {
        const stderr_past_the_size_limit notices(dir.file("stderr-2"));
        start(PF::Log::LogLevel_Info, {});
        PF::Log::stopLogging();
        EXPECT_FALSE(notices.written_here()) << "the configuration's error";
    }
    fake_factory::get().on_configure = nullptr;
}

// ---- bounds ----

struct roll_case {
    long max_size;
    int old_files;
    long size_used;      // after the start-up's floor
    int old_files_kept;  // after the start-up's floor
};

// The log file rolls over past its size into a bounded number of old files; sizes and counts
// below log4cplus's least are raised to it without a word from log4cplus.
TEST_F(log_test, the_log_file_rolls_over_within_its_limits) {
    const roll_case cases[] = {
        {300 * 1024, 2, 300 * 1024, 2},
        {1, 0, PF::LogFileLimits::leastFileSize, 1},
        {-5, -3, PF::LogFileLimits::leastFileSize, 1},
    };
    const std::string record_text(1000, 'r');
    for (const roll_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.max_size) + " bytes, " + std::to_string(c.old_files));
        tirov_test::temp_dir files;
        const std::string file = files.file("rolled.log");
        testing::internal::CaptureStderr();
        start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, file}},
              PF::LogFileLimits{c.max_size, c.old_files});
        // Enough for one file more than are kept.
        const long records = (c.old_files_kept + 2) * c.size_used / 1000;
        for (long i = 0; i < records; ++i)
            PF::Log::info("", std::to_string(i) + " " + record_text, "a.cpp", 1, "f");
        PF::Log::info("", "newest", "a.cpp", 1, "f");
        PF::Log::stopLogging();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

        struct stat s;
        for (int i = 0; i <= c.old_files_kept; ++i) {
            const std::string name = file + (i ? "." + std::to_string(i) : "");
            ASSERT_EQ(stat(name.c_str(), &s), 0) << name;
            EXPECT_LE(s.st_size, c.size_used + 2000) << name;
            EXPECT_GT(s.st_size, i ? c.size_used - 2000 : 0) << name;
        }
        const std::string one_more = file + "." + std::to_string(c.old_files_kept + 1);
        EXPECT_NE(stat(one_more.c_str(), &s), 0) << one_more;
        EXPECT_NE(tirov_test::read_file(file).find("newest"), std::string::npos);
    }
}

// Sizes past 32 bits keep their value (a wrapped one rolled 4 GiB over at a few hundred KiB);
// sizes past the largest are the largest.
TEST_F(log_test, the_size_bound_holds_over_its_whole_range) {
    const std::int64_t sizes[] = {std::int64_t(1) << 32, (std::int64_t(1) << 32) + 1,
                                  PF::LogFileLimits::mostFileSize + 1, INT64_MAX};
    const std::string record_text(1000, 'r');
    for (const std::int64_t size : sizes) {
        SCOPED_TRACE(size);
        tirov_test::temp_dir files;
        const std::string file = files.file("big.log");
        start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, file}},
              PF::LogFileLimits{size, 1});
        for (int i = 0; i < 400; ++i)  // twice the least size
            PF::Log::info("", std::to_string(i) + " " + record_text, "a.cpp", 1, "f");
        PF::Log::stopLogging();
        struct stat s;
        EXPECT_NE(stat((file + ".1").c_str(), &s), 0) << "rolled over";
        ASSERT_EQ(stat(file.c_str(), &s), 0);
        EXPECT_GT(s.st_size, 400 * 1000);
    }
}

struct foreign_name_case {
    const char* what;
    // Puts something of another's at one of the log's names, in `dir`; answers a path that must
    // stay as it is (a file with its data, or nothing at all), or an empty one.
    std::function<std::string(const tirov_test::temp_dir& dir, const std::string& log)> arrange;
    bool file_refused;  // the log file takes no records at all
    const char* notice;  // on standard error (and in the log, when it takes records)
};

// The log writes only its own files: a name of the log that leads to another file (a symbolic
// link at the file's or an old file's name, a link to nowhere, another name of a file) never
// lets the log empty or write that file, across roll-overs too; what cannot be a log file is
// refused with a notice.
TEST_F(log_test, the_log_writes_only_its_own_files) {
    const std::string other_data(3000, 'o');
    const foreign_name_case cases[] = {
        {"a symbolic link at the file's name",
         [&](const tirov_test::temp_dir& dir, const std::string& log) {
             tirov_test::write_file(dir.file("other"), other_data);
             if (symlink(dir.file("other").c_str(), log.c_str()) != 0) throw std::runtime_error("");
             return dir.file("other");
         },
         false, "was a symbolic link"},
        {"a symbolic link to nowhere at the file's name",
         [&](const tirov_test::temp_dir& dir, const std::string& log) {
             if (symlink(dir.file("nowhere").c_str(), log.c_str()) != 0)
                 throw std::runtime_error("");
             return dir.file("nowhere");
         },
         false, "was a symbolic link"},
        {"another name of a file at the file's name",
         [&](const tirov_test::temp_dir& dir, const std::string& log) {
             tirov_test::write_file(dir.file("other"), other_data);
             if (link(dir.file("other").c_str(), log.c_str()) != 0) throw std::runtime_error("");
             return dir.file("other");
         },
         false, "was a file with other names"},
        {"symbolic links at the old files' names",
         [&](const tirov_test::temp_dir& dir, const std::string& log) {
             tirov_test::write_file(dir.file("other"), other_data);
             for (const char* old : {".1", ".2"})
                 if (symlink(dir.file("other").c_str(), (log + old).c_str()) != 0)
                     throw std::runtime_error("");
             return dir.file("other");
         },
         false, nullptr},
        {"a folder at the file's name",
         [&](const tirov_test::temp_dir&, const std::string& log) {
             if (mkdir(log.c_str(), 0700) != 0) throw std::runtime_error("");
             return std::string();
         },
         true, "cannot open the log file"},
    };
    const std::string record_text(1000, 'r');
    for (const foreign_name_case& c : cases) {
        SCOPED_TRACE(c.what);
        tirov_test::temp_dir files;
        const std::string file = files.file("page.log");
        const std::string kept = c.arrange(files, file);
        const bool kept_exists = !kept.empty() && access(kept.c_str(), F_OK) == 0;
        const std::string kept_data = kept_exists ? tirov_test::read_file(kept) : "";
        testing::internal::CaptureStderr();
        start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, file}},
              PF::LogFileLimits{PF::LogFileLimits::leastFileSize, 2});
        for (int i = 0; i < 700; ++i)  // three roll-overs
            PF::Log::info("", std::to_string(i) + " " + record_text, "a.cpp", 1, "f");
        PF::Log::info("", "newest", "a.cpp", 1, "f");
        PF::Log::stopLogging();
        const std::string said = testing::internal::GetCapturedStderr();

        struct stat s;
        if (kept_exists) {
            EXPECT_EQ(tirov_test::read_file(kept), kept_data) << kept << " was changed";
        } else if (!kept.empty()) {
            EXPECT_NE(lstat(kept.c_str(), &s), 0) << kept << " was made";
        }
        if (c.notice) {
            EXPECT_NE(said.find(c.notice), std::string::npos) << said;
        }
        if (c.file_refused) continue;
        ASSERT_EQ(lstat(file.c_str(), &s), 0);
        EXPECT_TRUE(S_ISREG(s.st_mode));
        EXPECT_NE(tirov_test::read_file(file).find(" - f - newest\n"), std::string::npos);
        EXPECT_EQ(lstat((file + ".1").c_str(), &s), 0);
        EXPECT_TRUE(S_ISREG(s.st_mode)) << "the first old file is the log's own";
    }
}

// The records of the log's files: the file and its old files, oldest first.
std::string all_log_files(const std::string& file, int old_files) {
    std::string text;
    for (int i = old_files; i >= 0; --i) {
        const std::string name = file + (i ? "." + std::to_string(i) : "");
        if (access(name.c_str(), F_OK) == 0) text += tirov_test::read_file(name);
    }
    return text;
}

// The records the notes of the log say were dropped.
std::size_t dropped_in(const std::string& text) {
    std::size_t dropped = 0;
    const boost::regex note(" (\\d+) log records? w(?:as|ere) dropped: ");
    for (boost::sregex_iterator it(text.begin(), text.end(), note), end; it != end; ++it)
        dropped += std::stoul((*it)[1]);
    return dropped;
}

// A name of the log file that cannot be made (here a folder stands there) stops the log file
// only until it can: it is tried again before a later record, at most once every
// LogFile::retryPause, the records meanwhile are counted, and once the name is free the log file
// takes records again, the count first.
TEST_F(log_test, a_log_file_whose_name_cannot_be_made_takes_records_once_it_can) {
    const std::string file = log_file();
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
    testing::internal::CaptureStderr();
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, file}});
    for (int i = 0; i < 50; ++i)
        PF::Log::info("", "while taken " + std::to_string(i) + ";", "a.cpp", 1, "f");
    PF::Log::flush();
    ASSERT_EQ(rmdir(file.c_str()), 0);
    std::this_thread::sleep_for(PF::LogFile::retryPause);
    for (int i = 0; i < 50; ++i)
        PF::Log::info("", "once free " + std::to_string(i) + ";", "a.cpp", 1, "f");
    PF::Log::stopLogging();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("cannot open the log file " + file + ": Is a directory"),
              std::string::npos)
        << said;

    ASSERT_EQ(access(file.c_str(), F_OK), 0) << "the log file was never made";
    const std::string text = tirov_test::read_file(file);
    EXPECT_EQ(dropped_in(text), 50u) << text;
    EXPECT_EQ(tirov_test::occurrences(text, " - f - while taken "), 0u);
    for (int i = 0; i < 50; ++i)
        EXPECT_NE(text.find(" - f - once free " + std::to_string(i) + ";"), std::string::npos)
            << i;
}

// A local user races links at the log file's name while a page logs across many roll-overs: a
// link that comes back as soon as it is removed keeps the name only for a while. Nothing but the
// log's own files is written, every record is written or counted, and once the links stop the
// log file takes records again.
TEST_F(log_test, links_raced_at_the_log_files_name_never_stop_the_log) {
    const std::string file = log_file();
    const std::string other = dir.file("other");
    const std::string other_data(3000, 'o');
    tirov_test::write_file(other, other_data);
    const int old_files = PF::LogFileLimits::mostOldFiles;  // every record is kept
    testing::internal::CaptureStderr();
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, file}},
          PF::LogFileLimits{PF::LogFileLimits::leastFileSize, old_files});
    std::atomic<bool> racing(true);
    std::atomic<long> links(0);
    tirov_test::joining_thread racer(
        [&] {
            while (racing)
                if (symlink(other.c_str(), file.c_str()) == 0) ++links;
        },
        [&] { racing = false; });
    const std::string filler(1000, 'r');
    // About 30 roll-overs, and on until the racer has had a link at the name: on a slow machine
    // it may miss the moments when the name is free.
    const int least_records = 6000, most_records = 60000;
    int records = 0;
    for (; records < least_records || (links == 0 && records < most_records); ++records) {
        PF::Log::info("", "raced " + std::to_string(records) + ";" + filler, "a.cpp", 1, "f");
        if (records % 200 == 0) PF::Log::flush();  // roll-overs all through the race
    }
    PF::Log::flush();
    racing = false;
    racer.join();
    std::this_thread::sleep_for(PF::LogFile::retryPause);
    PF::Log::info("", "after the race", "a.cpp", 1, "f");
    PF::Log::stopLogging();
    const std::string said = testing::internal::GetCapturedStderr();

    const std::string text = all_log_files(file, old_files);
    const std::size_t written = tirov_test::occurrences(text, " - f - raced ");
    const std::size_t dropped = dropped_in(text);
    std::cout << links << " links made at the name; " << written << " records written, "
              << dropped << " counted as dropped, of " << records << "\n";
    EXPECT_GT(links, 0);
    EXPECT_EQ(tirov_test::read_file(other), other_data);
    EXPECT_EQ(written + dropped, static_cast<std::size_t>(records))
        << said.substr(said.size() > 2000 ? said.size() - 2000 : 0);
    EXPECT_NE(tirov_test::read_file(file).find(" - f - after the race\n"), std::string::npos)
        << said.substr(said.size() > 2000 ? said.size() - 2000 : 0);
}

struct cut_case {
    const char* what;
    std::string message;
    std::string written;  // what the record holds after " - f - "
};

TEST_F(log_test, a_message_past_the_longest_is_cut_at_a_characters_start) {
    const std::size_t longest = PF::Log::maxMessageSize;
    const std::string euro = "\xe2\x82\xac";  // three bytes
    const cut_case cases[] = {
        {"the longest", std::string(longest, 'a'), std::string(longest, 'a')},
        {"one byte more", std::string(longest + 1, 'b'),
         std::string(longest, 'b') + " [1 more bytes not logged]"},
        {"a character across the end", std::string(longest - 1, 'c') + euro + "dd",
         std::string(longest - 1, 'c') + " [5 more bytes not logged]"},
        // The plug-in's own prefix is not the caller's message.
        {"the longest after the prefix", "tirov[thread:7f00] " + std::string(longest, 'e'),
         "tirov[thread:7f00] " + std::string(longest, 'e')},
        {"one byte more after the prefix", "tirov[thread:7f00] " + std::string(longest + 1, 'g'),
         "tirov[thread:7f00] " + std::string(longest, 'g') + " [1 more bytes not logged]"},
    };
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, log_file()}});
    for (const cut_case& c : cases) PF::Log::info("", c.message, "a.cpp", 1, "f");
    const std::string text = log_text();
    for (const cut_case& c : cases)
        EXPECT_NE(text.find(" - f - " + c.written + "\n"), std::string::npos) << c.what;
}

struct caught_case {
    std::function<void()> raise;
    const char* line;  // the record's text after the function's name
};

TEST_F(log_test, current_exception_names_what_was_caught_and_never_throws) {
    start(PF::Log::LogLevel_Info, {{PF::Log::LogMethod_File, log_file()}});
    const caught_case cases[] = {
        {[] { throw std::runtime_error("boom"); }, " - f - queue: boom\n"},
        {[] { throw 7; }, " - f - queue: Unknown exception\n"},
        // What cannot be logged leaves the context alone.
        {[] { throw std::runtime_error("bad \xff byte"); }, " - f - queue\n"},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
        } catch (...) {
            PF::Log::currentException("", "queue", "a.cpp", 1, "f");
        }
        EXPECT_NE(log_text().find(c.line), std::string::npos) << c.line;
    }
}

}  // namespace
