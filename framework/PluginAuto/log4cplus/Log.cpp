#include "PluginAuto/log4cplus/Log.h"

#include <log4cplus/config.hxx>
#include <log4cplus/consoleappender.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <sstream>
#include <vector>

#include <utf8.h>

#include "PluginAuto/log4cplus/LogFile.h"
#include "PluginAuto/log4cplus/LogQueue.h"

namespace PF {

namespace {

// Set and cleared on the main thread (module and instance creation, module shut-down); read by
// every thread that logs, so that records logged while logging is stopped go nowhere.
std::atomic<bool> logging_started(false);

// The name of the queue in front of the destinations, by which flush and stop find it.
const char* const queue_name = "queue";

// A handle on the one logger, looked up once: it stays valid across shutdown and restart.
log4cplus::Logger& framework_logger() {
    static log4cplus::Logger logger =
        log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("PluginFramework"));
    return logger;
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
// own it would write milliseconds since start.
std::unique_ptr<log4cplus::Layout> ttcc_layout() {
    log4cplus::helpers::Properties properties;
    properties.setProperty(LOG4CPLUS_TEXT("DateFormat"), LOG4CPLUS_TEXT("%m-%d-%y %H:%M:%S,%q"));
    properties.setProperty(LOG4CPLUS_TEXT("Use_gmtime"), LOG4CPLUS_TEXT("false"));
    return std::unique_ptr<log4cplus::Layout>(new log4cplus::TTCCLayout(properties));
}

log4cplus::SharedAppenderPtr with_layout(log4cplus::Appender* appender) {
    log4cplus::SharedAppenderPtr shared(appender);
    shared->setLayout(ttcc_layout());
    return shared;
}

// log4cplus here is the narrow build, so texts stay UTF-8; converting them still refuses text
// that is not UTF-8 (the callers turn that into an error record).
const std::string& checked_utf8(const std::string& text) {
    for (auto it = text.begin(); it != text.end();) utf8::next(it, text.end());
    return text;
}

// The message, or its first maxMessageSize bytes up to a character's start and a note of what
// was cut. The text is valid UTF-8.
void append_bounded(std::ostringstream& text, const std::string& msg) {
    if (msg.size() <= Log::maxMessageSize) {
        text << msg;
        return;
    }
    std::size_t kept = Log::maxMessageSize;
    while (kept > 0 && (static_cast<unsigned char>(msg[kept]) & 0xC0) == 0x80) --kept;
    text.write(msg.data(), static_cast<std::streamsize>(kept));
    text << " [" << msg.size() - kept << " more bytes not logged]";
}

void write(log4cplus::LogLevel level, const std::string& msg, const char* file, int line,
           const char* fn) {
    if (!logging_started) return;  // log4cplus would complain of a logger without destinations
    log4cplus::Logger& logger = framework_logger();
    if (!logger.isEnabledFor(level)) return;
    std::ostringstream text;
    text << file << ':' << line << " - " << fn << " - ";
    append_bounded(text, checked_utf8(msg));
    logger.forcedLog(level, text.str(), __FILE__, __LINE__);
}

// The queue in front of the destinations, if logging has one.
log4cplus::helpers::SharedObjectPtr<LogQueue> find_queue() {
    const log4cplus::SharedAppenderPtr found =
        framework_logger().getAppender(LOG4CPLUS_TEXT(queue_name));
    return log4cplus::helpers::SharedObjectPtr<LogQueue>(dynamic_cast<LogQueue*>(found.get()));
}

}  // namespace

bool Log::isEnabled(LogLevel level) {
    return logging_started && framework_logger().isEnabledFor(threshold_of(level));
}

void Log::initLogging() {
    if (logging_started) return;
    log4cplus::initialize();  // again after stopLogging

    log4cplus::Logger& logger = framework_logger();
    LogSettings& settings = logSettings();
    logger.setLogLevel(threshold_of(settings.getLogLevel()));

    LogSettings::LogMethodList methods;
    settings.getLoggingMethods(methods);
    std::vector<log4cplus::SharedAppenderPtr> destinations;
    for (const auto& method : methods) {
        switch (method.first) {
            case LogMethod_Console:
                destinations.push_back(with_layout(new log4cplus::ConsoleAppender(false, false)));
                break;
            case LogMethod_File:
                destinations.push_back(
                    with_layout(new LogFile(method.second, settings.getLogFileLimits())));
                break;
            default:
                break;
        }
    }
    if (destinations.empty()) {
        logger.addAppender(with_layout(new log4cplus::NullAppender()));
    } else {
        const log4cplus::SharedAppenderPtr queue(LogQueue::start(destinations).get());
        queue->setName(LOG4CPLUS_TEXT(queue_name));
        logger.addAppender(queue);
    }
    logging_started = true;
}

bool Log::stopLogging(std::chrono::milliseconds limit) {
    const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + limit;
    logging_started = false;
    bool ended = true;
    {
        const log4cplus::helpers::SharedObjectPtr<LogQueue> queue = find_queue();
        if (queue) ended = queue->close(deadline);
    }
    if (!ended) {
        std::ostringstream text;
        text << "the log's destinations have not taken every record within " << limit.count()
             << " ms of logging's stop; the log's thread is left running and writes the rest when "
                "they let it";
        log4cplus::helpers::getLogLog().error(text.str());
    }
    // Closes the queue, unless it was left running, and ends log4cplus's thread pool: no other
    // thread the module brought is left once it is unloaded.
    log4cplus::deinitialize();
    return ended;
}

bool Log::flush() {
    const log4cplus::helpers::SharedObjectPtr<LogQueue> queue = find_queue();
    return !queue || queue->flush(std::chrono::steady_clock::now() + std::chrono::seconds(30));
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
