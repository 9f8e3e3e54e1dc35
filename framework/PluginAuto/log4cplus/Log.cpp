#include "PluginAuto/log4cplus/Log.h"

#include <log4cplus/config.hxx>
#include <log4cplus/consoleappender.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include <exception>
#include <memory>
#include <sstream>

#include <utf8.h>

namespace PF {

namespace {

bool logging_started = false;  // main thread only: module and instance creation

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

void add_appender(log4cplus::Logger& logger, log4cplus::Appender* appender) {
    log4cplus::SharedAppenderPtr shared(appender);
    shared->setLayout(ttcc_layout());
    logger.addAppender(shared);
}

// log4cplus here is the narrow build, so texts stay UTF-8; converting them still refuses text
// that is not UTF-8 (the callers turn that into an error record).
const std::string& checked_utf8(const std::string& text) {
    for (auto it = text.begin(); it != text.end();) utf8::next(it, text.end());
    return text;
}

void write(log4cplus::LogLevel level, const std::string& msg, const char* file, int line,
           const char* fn) {
    log4cplus::Logger& logger = framework_logger();
    if (!logger.isEnabledFor(level)) return;
    std::ostringstream text;
    text << file << ':' << line << " - " << fn << " - " << checked_utf8(msg);
    logger.forcedLog(level, text.str(), __FILE__, __LINE__);
}

}  // namespace

bool Log::isEnabled(LogLevel level) {
    return framework_logger().isEnabledFor(threshold_of(level));
}

void Log::initLogging() {
    if (logging_started) return;
    log4cplus::initialize();  // again after stopLogging

    log4cplus::Logger& logger = framework_logger();
    LogSettings& settings = logSettings();
    logger.setLogLevel(threshold_of(settings.getLogLevel()));

    LogSettings::LogMethodList methods;
    settings.getLoggingMethods(methods);
    bool added = false;
    for (const auto& method : methods) {
        switch (method.first) {
            case LogMethod_Console:
                add_appender(logger, new log4cplus::ConsoleAppender(false, false));
                added = true;
                break;
            case LogMethod_File:
                // A file name is bytes here: one that is not UTF-8 is still a file to log to.
                add_appender(
                    logger, new log4cplus::FileAppender(method.second, std::ios_base::trunc, true));
                added = true;
                break;
            default:
                break;
        }
    }
    if (!added) add_appender(logger, new log4cplus::NullAppender());
    logging_started = true;
}

void Log::stopLogging() {
    // Also ends log4cplus's thread pool: no thread the module brought is left once it is
    // unloaded. A line written afterwards goes nowhere.
    log4cplus::deinitialize();
    logging_started = false;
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
