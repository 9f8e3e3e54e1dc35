#include "plugin/PluginFactory.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/make_shared.hpp>
#include <map>

#include "core/settings/settings.h"
#include "core/util/log.h"
#include "core/util/path_util.h"
#include "plugin/shutdown_parts.h"
#include "plugin/tirovPlugin.h"

PF::FactoryBasePtr getFactoryInstance() {
    static const PF::FactoryBasePtr factory = boost::make_shared<PluginFactory>();
    return factory;
}

namespace {

// Logging is set up before anything else can report: when the configuration cannot be read,
// say so (the log keeps it until it runs) and go on with the defaults.
tirov::settings* settings_or_report() {
    try {
        return &tirov::settings::instance();
    } catch (const std::exception& e) {
        tirov::util::notify_in_despair("error", std::string("cannot read the configuration: ") +
                                                    e.what());
        return nullptr;
    }
}

// "log.max_file_size" over its whole range: a number of bytes past the largest size (even one too
// large for 64 bits) is the largest, with a warning; below the least it is the least (raised by
// the log without a word); text that is no number is the default.
std::int64_t max_file_size(const tirov::settings& store, std::int64_t default_size) {
    const std::string text =
        tirov::settings::get_from_data<std::string>(store.data, "log.max_file_size", "");
    const std::size_t start = !text.empty() && text[0] == '+' ? 1 : 0;
    const bool whole = text.size() > start &&
                       text.find_first_not_of("0123456789", start) == std::string::npos;
    if (!whole) return tirov::settings::convert<std::int64_t>(text, default_size);
    const std::size_t first = text.find_first_not_of('0', start);
    const std::size_t digits = first == std::string::npos ? 0 : text.size() - first;
    // Past 18 digits a number is past the largest size (and may be past 64 bits).
    if (digits <= 18) {
        const std::int64_t size = std::stoll(text.substr(start));
        if (size <= PF::LogFileLimits::mostFileSize) return size;
    }
    TIROV_LOG_WARN(boost::format("log.max_file_size %1% is past the largest log file size, %2% "
                                 "bytes, which is used instead") %
                   text % PF::LogFileLimits::mostFileSize);
    return PF::LogFileLimits::mostFileSize;
}

}  // namespace

PF::PluginCorePtr PluginFactory::createPlugin(const std::string&) {
    return boost::make_shared<tirovPlugin>();
}

void PluginFactory::globalPluginInitialize() {
    tirovPlugin::StaticInitialize();
}

PF::ShutdownParts PluginFactory::getShutdownParts() {
    return tirov_shutdown_parts();
}

void PluginFactory::globalPluginDeinitialize() {
    tirovPlugin::StaticDeinitialize();
}

void PluginFactory::getLoggingMethods(LogMethodList& methods) {
    tirov::settings* found = settings_or_report();
    if (!found) return;
    tirov::settings& store = *found;
    const std::string type =
        tirov::settings::get_from_data<std::string>(store.data, "log.type", "");
    std::vector<std::string> tokens;
    boost::algorithm::split(tokens, type, boost::algorithm::is_any_of("+/|&,;"));
    for (const std::string& token : tokens) {
        if (token == "console") {
            methods.emplace_back(PF::Log::LogMethod_Console, std::string());
        } else if (token == "file") {
            store.startup();
            methods.emplace_back(PF::Log::LogMethod_File, store.get_log_file());
        }
    }
}

PF::Log::LogLevel PluginFactory::getLogLevel() {
    static const std::map<std::string, PF::Log::LogLevel> levels = {
        {"trace", PF::Log::LogLevel_Trace}, {"debug", PF::Log::LogLevel_Debug},
        {"info", PF::Log::LogLevel_Info},   {"warn", PF::Log::LogLevel_Warn},
        {"error", PF::Log::LogLevel_Error},
    };
    const tirov::settings* store = settings_or_report();
    const auto found = levels.find(store ? store->get_log_level() : std::string());
    return found == levels.end() ? PF::Log::LogLevel_Info : found->second;
}

PF::LogFileLimits PluginFactory::getLogFileLimits() {
    PF::LogFileLimits limits;
    const tirov::settings* store = settings_or_report();
    if (!store) return limits;
    limits.maxFileSize = max_file_size(*store, limits.maxFileSize);
    limits.oldFiles =
        tirov::settings::get_from_data<int>(store->data, "log.max_old_files", limits.oldFiles);
    return limits;
}
