#pragma once

// The logging statements of the plug-in's own code. Each record starts with
// "tirov[thread:<id>] "; the message may be a text or a boost::format. Composing or writing
// a record never throws: a failure (say, a message that is not UTF-8) is logged instead as
// "tirov[thread:<id>] log::<level> error: <what>".
//
//   TIROV_LOG_INFO("studio ready");
//   TIROV_LOG_ERROR(boost::format("no task(%1%)") % id);

#include <boost/current_function.hpp>
#include <boost/format.hpp>
#include <boost/thread/thread.hpp>
#include <exception>
#include <string>

#include "PluginAuto/log4cplus/Log.h"

namespace tirov {
namespace log_detail {

inline std::string text_of(const std::string& s) { return s; }
inline std::string text_of(const char* s) { return s; }
inline std::string text_of(const boost::format& f) { return f.str(); }

inline std::string thread_prefix() {
    return (boost::format("tirov[thread:%1%] ") % boost::this_thread::get_id()).str();
}

typedef void (*level_function)(const std::string&, const std::string&, const char*, int,
                               const char*);

// Logged when a record could not be composed or written.
void log_failure(const char* level_name, const std::exception& e, const char* file, int line,
                 const char* fn) noexcept;

// TIROV_LOG_NAMED: the statement for a level given by name.
bool log_named(const std::string& level_name, const std::string& message, const char* file,
               int line, const char* fn) noexcept;

}  // namespace log_detail
}  // namespace tirov

// Logs the text `message` (never used as a format) at the level named "trace", "debug", "info",
// "warn", "error" or "fatal", as the statements below do; false, logging nothing, for any other
// name (other letter case included).
#define TIROV_LOG_NAMED(level_name, message)                                                   \
    ::tirov::log_detail::log_named(level_name, message, __FILE__, __LINE__,                     \
                                   BOOST_CURRENT_FUNCTION)

#define TIROV_LOG_AT(level_fn, level_name, level, message)                                       \
    do {                                                                                         \
        if (!::PF::Log::isEnabled(::PF::Log::level)) break; /* compose nothing unread */         \
        try {                                                                                    \
            ::PF::Log::level_fn("", ::tirov::log_detail::thread_prefix() +                       \
                                        ::tirov::log_detail::text_of(message),                   \
                                __FILE__, __LINE__, BOOST_CURRENT_FUNCTION);                     \
        } catch (const std::exception& tirov_log_e_) {                                           \
            ::tirov::log_detail::log_failure(level_name, tirov_log_e_, __FILE__, __LINE__,       \
                                             BOOST_CURRENT_FUNCTION);                            \
        }                                                                                        \
    } while (0)

#define TIROV_LOG_TRACE(message) TIROV_LOG_AT(trace, "trace", LogLevel_Trace, message)
#define TIROV_LOG_DEBUG(message) TIROV_LOG_AT(debug, "debug", LogLevel_Debug, message)
#define TIROV_LOG_INFO(message) TIROV_LOG_AT(info, "info", LogLevel_Info, message)
#define TIROV_LOG_WARN(message) TIROV_LOG_AT(warn, "warn", LogLevel_Warn, message)
#define TIROV_LOG_ERROR(message) TIROV_LOG_AT(error, "error", LogLevel_Error, message)
#define TIROV_LOG_FATAL(message) TIROV_LOG_AT(fatal, "fatal", LogLevel_Error, message)
