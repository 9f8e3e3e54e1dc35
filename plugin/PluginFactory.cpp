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

// A whole-number setting of the log with its range and default, and how the log names it.
struct bounded_setting {
    const char* key;
    const char* what;  // "the largest <what>", "the least <what>"
    const char* unit;  // after a value: " bytes", or nothing
    std::int64_t least;
    std::int64_t most;
    std::int64_t default_value;
};

// A bounded setting over its whole range: a whole number within the range is taken as written;
// one outside it, even one past 64 bits, is the nearest bound; a text that is no whole number
// ("1e3", "7.9", "abc") is the default. A value not taken as written is said in the log, naming
// the value used; a missing or empty setting is the default without a word.
std::int64_t bounded(const tirov::settings& store, const bounded_setting& setting) {
    const std::string text =
        tirov::settings::get_from_data<std::string>(store.data, setting.key, "");
    if (text.empty()) return setting.default_value;
    const bool negative = text[0] == '-';
    const std::size_t start = negative || text[0] == '+' ? 1 : 0;
    const bool whole =
        text.size() > start && text.find_first_not_of("0123456789", start) == std::string::npos;
    if (!whole) {
        TIROV_LOG_WARN(boost::format("%1% %2% is not a whole number; the default, %3%%4%, is used "
                                     "instead") %
                       setting.key % text % setting.default_value % setting.unit);
        return setting.default_value;
    }
    const std::size_t first = text.find_first_not_of('0', start);
    const std::size_t digits = first == std::string::npos ? 0 : text.size() - first;
    // Past 18 digits a number is past either bound (and may be past 64 bits).
    const std::int64_t magnitude = digits <= 18 ? std::stoll(text.substr(start)) : 0;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (!negative && (digits > 18 || value > setting.most)) {
        TIROV_LOG_WARN(boost::format("%1% %2% is past the largest %3%, %4%%5%, which is used "
                                     "instead") %
                       setting.key % text % setting.what % setting.most % setting.unit);
        return setting.most;
    }
    if ((negative && digits > 18) || value < setting.least) {
        TIROV_LOG_WARN(boost::format("%1% %2% is below the least %3%, %4%%5%, which is used "
                                     "instead") %
                       setting.key % text % setting.what % setting.least % setting.unit);
        return setting.least;
    }
    return value;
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
        } else if (!token.empty()) {
            TIROV_LOG_WARN(boost::format("log.type %1% names %2%, which is not console or file; "
                                         "it is ignored") %
                           type % token);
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
    const std::string name = store ? store->get_log_level() : std::string();
    const auto found = levels.find(name);
    if (found != levels.end()) return found->second;
    if (!name.empty())
        TIROV_LOG_WARN(boost::format("log.level %1% is not trace, debug, info, warn or error; info "
                                     "is used instead") %
                       name);
    return PF::Log::LogLevel_Info;
}

PF::LogFileLimits PluginFactory::getLogFileLimits() {
    PF::LogFileLimits limits;
    const tirov::settings* store = settings_or_report();
    if (!store) return limits;
    limits.maxFileSize = bounded(*store, {"log.max_file_size", "log file size", " bytes",
                                          PF::LogFileLimits::leastFileSize,
                                          PF::LogFileLimits::mostFileSize, limits.maxFileSize});
    limits.oldFiles = static_cast<int>(
        bounded(*store, {"log.max_old_files", "number of old log files", "",
                         PF::LogFileLimits::leastOldFiles, PF::LogFileLimits::mostOldFiles,
                         limits.oldFiles}));
    return limits;
}
