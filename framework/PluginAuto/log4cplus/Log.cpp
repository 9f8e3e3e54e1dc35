#include "PluginAuto/log4cplus/Log.h"

#include <log4cplus/config.hxx>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <utf8.h>

#include "PluginAuto/log4cplus/LogConsole.h"
#include "PluginAuto/log4cplus/LogFile.h"
#include "PluginAuto/log4cplus/LogSink.h"
#include "PluginAuto/log4cplus/LogWriter.h"
#include "loader/module_static.h"
#include "report/report_sink.h"

namespace PF {

namespace {

// Set and cleared on the thread that starts and stops logging (the browser's main thread);
// read by every thread that logs, so that records logged while logging is stopped go nowhere.
std::atomic<bool> logging_started(false);
// Logging has a writer to hand records to (it has destinations, and its thread started).
std::atomic<bool> writing(false);
// While initLogging reads the configuration: records logged meanwhile are kept (EarlyRecords).
std::atomic<bool> configuring(false);
// Records being handed to log4cplus right now, on any thread. stopLogging waits until they are
// handed over before it takes log4cplus's part down, so that no thread is inside log4cplus when
// it goes (at the process's exit its static objects go right after the module's shut-down).
// Handing a record over only formats and queues it: it never waits for a destination.
std::atomic<int> handing_over(0);

// Records logged while the configuration is read, in order, to be written once logging runs.
// Bounded: a configuration that says more than this is cut short.
struct EarlyRecords {
    static constexpr std::size_t most = 1000;
    std::mutex mutex;
    std::vector<std::pair<log4cplus::LogLevel, std::string>> records;
};

// What the log holds. A process-wide object of the module (module_static): freed with the
// module's unload only after a shut-down that saw every thread of it end, so the guard at the
// process's exit and threads that log late still find it.
struct LogState {
    std::mutex mutex;  // orders start, stop and flush; never held while a record is logged
    std::shared_ptr<LogWriter> writer;
    EarlyRecords early;
    // The one logger, looked up once: the handle stays valid across shutdown and restart.
    log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("PluginFramework"));
};

LogState& state() {
    static tirov::platform::module_static<LogState> made(new LogState);
    return *made;
}

EarlyRecords& early() {
    return state().early;
}

log4cplus::Logger& framework_logger() {
    return state().logger;
}

log4cplus::LogLevel threshold_of(Log::LogLevel level) {
    switch (level) {
        case Log::LogLevel_Trace:
            return log4cplus::TRACE_LOG_LEVEL;
        case Log::LogLevel_Debug:
            return log4cplus::DEBUG_LOG_LEVEL;
        case Log::LogLevel_Info:
            return log4cplus::INFO_LOG_LEVEL;
        case Log::LogLevel_Error:
            return log4cplus::ERROR_LOG_LEVEL;
        default:
            return log4cplus::WARN_LOG_LEVEL;
    }
}

// The TTCC layout in local time with the date and time of day; without a date format of its
// own it would write milliseconds since start. LogWriter::noteRecord lays the log's own notes
// out the same way.
std::unique_ptr<log4cplus::Layout> ttcc_layout() {
    log4cplus::helpers::Properties properties;
    properties.setProperty(LOG4CPLUS_TEXT("DateFormat"), LOG4CPLUS_TEXT("%m-%d-%y %H:%M:%S,%q"));
    properties.setProperty(LOG4CPLUS_TEXT("Use_gmtime"), LOG4CPLUS_TEXT("false"));
    return std::unique_ptr<log4cplus::Layout>(new log4cplus::TTCCLayout(properties));
}

// log4cplus here is the narrow build, so texts stay UTF-8; converting them still refuses text
// that is not UTF-8 (the callers turn that into an error record).
const std::string& checked_utf8(const std::string& text) {
    for (auto it = text.begin(); it != text.end();) utf8::next(it, text.end());
    return text;
}

// The length of the plug-in's own prefix "tirov[thread:<id>] " at the message's start; 0 when
// there is none.
std::size_t thread_prefix_length(const std::string& msg) {
    static constexpr std::string_view opening = "tirov[thread:";
    if (msg.compare(0, opening.size(), opening) != 0) return 0;
    const std::size_t end = msg.find("] ", opening.size());
    return end == std::string::npos || end > 64 ? 0 : end + 2;
}

// The message, or its prefix and the first maxMessageSize bytes after it up to a character's
// start, and a note of what was cut. The text is valid UTF-8.
void append_bounded(std::ostringstream& text, const std::string& msg) {
    const std::size_t prefix = thread_prefix_length(msg);
    if (msg.size() - prefix <= Log::maxMessageSize) {
        text << msg;
        return;
    }
    std::size_t kept = prefix + Log::maxMessageSize;
    while (kept > prefix && (static_cast<unsigned char>(msg[kept]) & 0xC0) == 0x80) --kept;
    text.write(msg.data(), static_cast<std::streamsize>(kept));
    text << " [" << msg.size() - kept << " more bytes not logged]";
}

std::string compose(const std::string& msg, const char* file, int line, const char* fn) {
    std::ostringstream text;
    text << file << ':' << line << " - " << fn << " - ";
    append_bounded(text, checked_utf8(msg));
    return text.str();
}

// Keeps a record logged while the configuration is read; false when logging is not being
// configured (then the record goes nowhere).
bool keep_early(log4cplus::LogLevel level, const std::string& msg, const char* file, int line,
                const char* fn) {
    EarlyRecords& kept = early();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    if (!configuring) return false;
    if (kept.records.size() < EarlyRecords::most)
        kept.records.emplace_back(level, compose(msg, file, line, fn));
    return true;
}

void write(log4cplus::LogLevel level, const std::string& msg, const char* file, int line,
           const char* fn) {
    if (!logging_started) {
        if (configuring) keep_early(level, msg, file, line, fn);
        return;
    }
    if (!writing) return;
    struct HandingOver {
        HandingOver() { ++handing_over; }
        ~HandingOver() { --handing_over; }
    } handing;
    if (!writing) return;  // again, now that stopLogging waits for this record
    log4cplus::Logger& logger = framework_logger();
    if (!logger.isEnabledFor(level)) return;
    logger.forcedLog(level, compose(msg, file, line, fn), __FILE__, __LINE__);
}

// The platform layer's reports (tirov::platform::report_sink), while logging runs.
void platform_report(tirov::platform::report_sink::level severity, const char* message,
                     const char* detail, const char* file, int line, const char* fn) {
    using tirov::platform::report_sink;
    try {
        const std::string text = detail ? std::string(message) + ": " + detail : message;
        if (severity == report_sink::error)
            Log::error("platform", text, file, line, fn);
        else if (severity == report_sink::warning)
            Log::warn("platform", text, file, line, fn);
        else
            Log::info("platform", text, file, line, fn);
    } catch (...) {
        // A report that cannot be logged is lost, as without a log.
    }
}

// The destinations the factory names, in order; none for methods of no known kind.
LogWriter::Destinations destinations_of(LogSettings& settings) {
    LogSettings::LogMethodList methods;
    settings.getLoggingMethods(methods);
    LogWriter::Destinations destinations;
    bool has_file = false;
    LogFileLimits limits;
    for (const auto& method : methods) {
        if (method.first == Log::LogMethod_Console) {
            destinations.emplace_back(new LogConsole);
        } else if (method.first == Log::LogMethod_File) {
            if (!has_file) limits = settings.getLogFileLimits();
            has_file = true;
            destinations.emplace_back(new LogFile(method.second, limits));
        }
    }
    return destinations;
}

// Clears `configuring` however the configuration ends.
class Configuring {
public:
    Configuring() { configuring = true; }
    ~Configuring() {
        EarlyRecords& kept = early();
        const std::lock_guard<std::mutex> lock(kept.mutex);
        configuring = false;
        kept.records.clear();
    }
    Configuring(const Configuring&) = delete;
    Configuring& operator=(const Configuring&) = delete;

    // The errors among the records kept so far.
    std::vector<std::string> errors() {
        EarlyRecords& kept = early();
        const std::lock_guard<std::mutex> lock(kept.mutex);
        std::vector<std::string> found;
        for (const auto& record : kept.records)
            if (record.first >= log4cplus::ERROR_LOG_LEVEL) found.push_back(record.second);
        return found;
    }

    // Logging runs from now on; answers the records kept meanwhile.
    std::vector<std::pair<log4cplus::LogLevel, std::string>> started() {
        EarlyRecords& kept = early();
        const std::lock_guard<std::mutex> lock(kept.mutex);
        logging_started = true;
        configuring = false;
        return std::move(kept.records);
    }
};

// At the process's exit a log still running is stopped: what is queued is written out, within
// the shut-down's limit. In the module, its shut-down at the exit (ModuleShutdown) has stopped
// it before; this serves programs that log without the module's entry points. The log's state
// is made first, so that it goes after this.
struct StopAtExit {
    StopAtExit() { state(); }
    ~StopAtExit() {
        if (logging_started) Log::stopLogging();
    }
} stop_at_exit;

}  // namespace

bool Log::isEnabled(LogLevel level) {
    if (!logging_started) return configuring;
    return writing && framework_logger().isEnabledFor(threshold_of(level));
}

void Log::initLogging() {
    if (logging_started) return;
    LogState& log = state();
    const std::lock_guard<std::mutex> lock(log.mutex);
    // log4cplus initialises itself as its library loads, with a pool of threads for appenders
    // that append on a thread of their own; the log has none (LogSink only queues for the
    // writer). deinitialize ends the pool (and removes every appender of log4cplus's loggers,
    // none of ours yet), and log4cplus, initialised again, goes on without one.
    log4cplus::deinitialize();
    log4cplus::initialize();
    // log4cplus's own notices would be written on the thread that logs, to the browser's streams.
    log4cplus::helpers::getLogLog().setQuietMode(true);

    Configuring configuration;
    LogSettings& settings = logSettings();
    log4cplus::Logger& logger = framework_logger();
    logger.setLogLevel(threshold_of(settings.getLogLevel()));
    LogWriter::Destinations destinations = destinations_of(settings);
    const bool destined = !destinations.empty();
    // Without a destination (a configuration that cannot be read names none), the
    // configuration's errors are told on standard error by the writer's thread, never here.
    std::vector<std::string> untold;
    if (!destined) untold = configuration.errors();
    if (destined || !untold.empty()) {
        try {
            log.writer = std::make_shared<LogWriter>(std::move(destinations), std::move(untold));
        } catch (const std::system_error&) {
            // No thread to write with: records go nowhere, and the notice that would say so
            // has no thread to be told on either (never the browser's).
        }
    }
    if (log.writer && destined) {
        const log4cplus::SharedAppenderPtr sink(new LogSink(log.writer));
        sink->setLayout(ttcc_layout());
        logger.addAppender(sink);
        writing = true;
    }
    tirov::platform::report_sink::set(&platform_report);
    for (const auto& record : configuration.started()) {
        if (writing && logger.isEnabledFor(record.first))
            logger.forcedLog(record.first, record.second, __FILE__, __LINE__);
    }
}

bool Log::stopLogging(std::chrono::milliseconds limit) {
    const LogWriter::TimePoint deadline = std::chrono::steady_clock::now() + limit;
    LogState& log = state();
    const std::lock_guard<std::mutex> lock(log.mutex);
    logging_started = false;
    writing = false;
    tirov::platform::report_sink::set(nullptr);
    while (handing_over.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    framework_logger().removeAllAppenders();  // the sink and its hold on the writer
    bool ended = true;
    if (log.writer) {
        ended = log.writer->stop(deadline);
        log.writer.reset();
    }
    return ended;
}

bool Log::flush() {
    std::shared_ptr<LogWriter> writer;
    {
        LogState& log = state();
        const std::lock_guard<std::mutex> lock(log.mutex);
        writer = log.writer;
    }
    return !writer || writer->flush(std::chrono::steady_clock::now() + std::chrono::seconds(30));
}

void Log::trace(const std::string&, const std::string& msg, const char* file, int line,
                const char* fn) {
    write(log4cplus::TRACE_LOG_LEVEL, msg, file, line, fn);
}
void Log::debug(const std::string&, const std::string& msg, const char* file, int line,
                const char* fn) {
    write(log4cplus::DEBUG_LOG_LEVEL, msg, file, line, fn);
}
void Log::info(const std::string&, const std::string& msg, const char* file, int line,
               const char* fn) {
    write(log4cplus::INFO_LOG_LEVEL, msg, file, line, fn);
}
void Log::warn(const std::string&, const std::string& msg, const char* file, int line,
               const char* fn) {
    write(log4cplus::WARN_LOG_LEVEL, msg, file, line, fn);
}
void Log::error(const std::string&, const std::string& msg, const char* file, int line,
                const char* fn) {
    write(log4cplus::ERROR_LOG_LEVEL, msg, file, line, fn);
}
void Log::fatal(const std::string&, const std::string& msg, const char* file, int line,
                const char* fn) {
    write(log4cplus::ERROR_LOG_LEVEL, msg, file, line, fn);
}

void Log::currentException(const std::string& logger, const std::string& context, const char* file,
                           int line, const char* fn) noexcept {
    try {
        try {
            throw;
        } catch (const std::exception& e) {
            error(logger, context + ": " + e.what(), file, line, fn);
        } catch (...) {
            error(logger, context + ": Unknown exception", file, line, fn);
        }
    } catch (...) {
        try {
            error(logger, context, file, line, fn);
        } catch (...) {
            // Nothing is left to report through; the caller goes on.
        }
    }
}

}  // namespace PF
