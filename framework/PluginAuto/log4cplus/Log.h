#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PF {

// The one logging entry point of the plug-in: static functions over the log4cplus logger
// "PluginFramework". Level and destinations come from the plug-in factory (LogSettings below).
class Log {
public:
    // A fixed underlying type: a factory may hand over values outside the named ones.
    enum LogLevel : int {
        LogLevel_Trace = 1,
        LogLevel_Debug = 2,
        LogLevel_Info = 4,
        LogLevel_Warn = 8,
        LogLevel_Error = 16,
    };
    enum LogMethod : int {
        LogMethod_Console = 1,
        LogMethod_File = 2,
    };

    // A message longer than this many bytes is cut there (at a character's start) and marked,
    // so that one record cannot take the log file far past its bound. The plug-in's own prefix
    // ("tirov[thread:<id>] ", core/util/log.h) does not count: the bound is on what the caller
    // (a page, through the log member) gave.
    static constexpr std::size_t maxMessageSize = 64 * 1024;

    // Configures logging once; later calls do nothing until stopLogging. Nothing is opened or
    // written here: the destinations (console, file) are opened and written by the log's writer,
    // a thread of its own (LogWriter), so a destination that blocks (a FIFO nobody reads, a hung
    // mount, a console on hold) holds up the log alone, and records it cannot keep up with are
    // dropped and counted. Records logged while the configuration is read (the configuration's
    // own messages) are kept and written once logging runs; without a destination, the errors
    // among them go to standard error (StderrNotice), written by the log's thread: nothing here
    // writes to standard error. log4cplus keeps no thread of its own (it starts a pool as its
    // library loads, which this ends). At the process's exit a log still running is stopped as
    // by stopLogging. Platform reports (tirov::platform::report_sink) come here while it runs.
    // Whoever starts logging keeps the writer's code mapped while it runs (the module: its
    // shut-down, ModuleShutdown).
    static void initLogging();
    // Writes out every record logged so far and removes every destination; records logged
    // afterwards go nowhere, silently. The next initLogging configures logging again. Waits
    // `limit` at most for the writer: when its destinations have not taken every record by then
    // (a hung disk), it says so (last in the log, and on standard error from a thread of its own),
    // leaves the writer running with them (it ends by itself once they let it) and answers
    // false: the caller then keeps the writer's code mapped for good. True when no thread of the
    // log is left.
    // Called where logging started; never waits for a destination past the limit.
    static bool stopLogging(std::chrono::milliseconds limit = stopWaitLimit);
    static constexpr std::chrono::milliseconds stopWaitLimit{5000};
    // Waits, 30 seconds at most, until every record logged before the call has been written to
    // its destinations; true when it has. Any thread but the log's own; for tests: the browser's
    // thread never waits for the log.
    static bool flush();

    // Whether records of this level are written now (fatal records are written as errors), so
    // callers can skip composing a message nobody reads.
    static bool isEnabled(LogLevel level);

    // The logger name is ignored: every record goes to "PluginFramework". The message is UTF-8;
    // text that is not valid UTF-8 makes these throw the utf8-cpp conversion error.
    static void trace(const std::string& logger, const std::string& msg, const char* file, int line,
                      const char* fn);
    static void debug(const std::string& logger, const std::string& msg, const char* file, int line,
                      const char* fn);
    static void info(const std::string& logger, const std::string& msg, const char* file, int line,
                     const char* fn);
    static void warn(const std::string& logger, const std::string& msg, const char* file, int line,
                     const char* fn);
    static void error(const std::string& logger, const std::string& msg, const char* file, int line,
                      const char* fn);
    // Written at the ERROR level.
    static void fatal(const std::string& logger, const std::string& msg, const char* file, int line,
                      const char* fn);

    // For the catch blocks that must go on (the main thread's queues): writes "<context>: <what>"
    // at the ERROR level for the exception being handled, what() of a std::exception or
    // "Unknown exception"; a what() that cannot be logged leaves "<context>" alone. Never
    // throws. Call it only while an exception is being handled.
    static void currentException(const std::string& logger, const std::string& context,
                                 const char* file, int line, const char* fn) noexcept;
};

// How far a log file grows: once a record takes it past maxFileSize bytes, it is renamed
// "<file>.1", the older ones moving up to "<file>.<oldFiles>" (the oldest is removed), and a new
// file begins. So the log takes at most oldFiles + 1 files on disk, each at most one record
// (a message of Log::maxMessageSize bytes and its prefix) past maxFileSize.
struct LogFileLimits {
    // Smaller sizes are raised to it.
    static constexpr std::int64_t leastFileSize = 200 * 1024;
    // Larger sizes are lowered to it (1 TiB).
    static constexpr std::int64_t mostFileSize = std::int64_t(1) << 40;
    // Fewer old files are raised to it; each roll-over renames every old file, so their number
    // stays modest.
    static constexpr int leastOldFiles = 1;
    static constexpr int mostOldFiles = 1000;

    std::int64_t maxFileSize = 10 * 1024 * 1024;
    int oldFiles = 3;
};

// Where logging takes its level and destinations from. The plug-in's factory answers these
// questions; it lives in a layer above this one, so it implements this interface and defines
// logSettings() beside itself. Asked on whichever thread starts logging.
class LogSettings {
public:
    typedef std::vector<std::pair<Log::LogMethod, std::string>> LogMethodList;

    virtual ~LogSettings() {}
    // Destinations to log to, in order.
    virtual void getLoggingMethods(LogMethodList& methods) = 0;
    virtual Log::LogLevel getLogLevel() = 0;
    // The bounds of every log file; the default is LogFileLimits' defaults.
    virtual LogFileLimits getLogFileLimits() { return LogFileLimits(); }
};

// The process's logging settings: the plug-in's factory.
LogSettings& logSettings();

}  // namespace PF
