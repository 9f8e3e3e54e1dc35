/*
 * Gives the logging macros their out-of-line half: a record whose level is known only by name at
 * run time, and the report of one that failed. log_named finds the name in a table and passes a
 * std::exception thrown while writing to log_failure, which the macros in log.h call too.
 */
#include "core/util/log.h"

namespace tirov {
namespace log_detail {

void log_failure(const char* level_name, const std::exception& e, const char* file, int line,
                 const char* fn) noexcept {
    // Formatting can throw as well, and an exception leaving a noexcept function would end the
    // process.
    try {
        ::PF::Log::error("",
                         (boost::format("tirov[thread:%1%] log::%2% error: %3%") %
                          boost::this_thread::get_id() % level_name % e.what())
                             .str(),
                         file, line, fn);
    } catch (...) {
        // Nothing is left to report through.
    }
}

bool log_named(const std::string& level_name, const std::string& message, const char* file,
               int line, const char* fn) noexcept {
    static const struct {
        const char* name;
        level_function write;
        PF::Log::LogLevel level;
    } levels[] = {
        {"trace", &PF::Log::trace, PF::Log::LogLevel_Trace},
        {"debug", &PF::Log::debug, PF::Log::LogLevel_Debug},
        {"info", &PF::Log::info, PF::Log::LogLevel_Info},
        {"warn", &PF::Log::warn, PF::Log::LogLevel_Warn},
        {"error", &PF::Log::error, PF::Log::LogLevel_Error},
        {"fatal", &PF::Log::fatal, PF::Log::LogLevel_Error},
    };
    for (const auto& level : levels) {
        if (level_name != level.name) continue;
        // True means the name is known, not that anything was written: notify_in_despair repeats
        // the message at info on false.
        if (!PF::Log::isEnabled(level.level)) return true;  // compose nothing unread
        try {
            level.write("", thread_prefix() + message, file, line, fn);
        } catch (const std::exception& e) {
            log_failure(level.name, e, file, line, fn);
        }
        return true;
    }
    return false;
}

}  // namespace log_detail
}  // namespace tirov
