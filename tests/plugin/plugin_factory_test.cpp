#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "PluginAuto/log4cplus/Log.h"
#include "core/util/log.h"
#include "core/util/path_util.h"
#include "plugin/PluginFactory.h"
#include "support/put_setting.h"
#include "support/test_files.h"

namespace {

TEST(plugin_factory, logging_set_up_comes_from_the_configuration) {
    PF::FactoryBasePtr factory = getFactoryInstance();
    EXPECT_EQ(factory, getFactoryInstance());
    EXPECT_EQ(factory->getLogLevel(), PF::Log::LogLevel_Debug);

    PF::FactoryBase::LogMethodList methods;
    factory->getLoggingMethods(methods);

    const std::string log_file = tirov::util::dynlib_dirpath() + "/factory-test.log";
    const PF::FactoryBase::LogMethodList expected = {
        {PF::Log::LogMethod_File, log_file},
        {PF::Log::LogMethod_File, log_file},
        {PF::Log::LogMethod_Console, ""},
    };
    EXPECT_EQ(methods, expected);
}

// The configuration's own messages (its loading, the start-up housekeeping once per "file")
// come before logging runs: the log keeps them and writes them first.
TEST(plugin_factory, logging_starts_with_the_configured_file) {
    testing::internal::CaptureStdout();
    PF::Log::initLogging();
    TIROV_LOG_DEBUG(boost::format("studio %1% ready") % 1);
    TIROV_LOG_TRACE("below the threshold");
    PF::Log::stopLogging();
    const std::string console = testing::internal::GetCapturedStdout();

    const std::string text =
        tirov_test::read_file(tirov::util::dynlib_dirpath() + "/factory-test.log");
    EXPECT_NE(text.find("studio 1 ready"), std::string::npos) << text;
    EXPECT_EQ(text.find("below the threshold"), std::string::npos);
    EXPECT_LT(text.find("] initializing settings..."), text.find("] settings initialized!"));
    EXPECT_LT(text.find("] settings initialized!"), text.find("studio 1 ready")) << text;
    // Once for each "file" token, in the file and on the console.
    EXPECT_EQ(tirov_test::occurrences(text, "] on settings::startup()\n"), 2u) << text;
    EXPECT_EQ(tirov_test::occurrences(console, "] on settings::startup()\n"), 2u) << console;
}

struct log_setting_case {
    const char* key;
    const char* value;
    std::int64_t used;    // what the factory answers for it
    const char* warning;  // what the log says after "<key> <value> ", or nothing
};

// What the factory answers for a setting of the log: a limit, the level, or the number of
// destinations.
std::int64_t answered(PF::FactoryBase& factory, const std::string& key) {
    if (key == "log.max_file_size") return factory.getLogFileLimits().maxFileSize;
    if (key == "log.max_old_files") return factory.getLogFileLimits().oldFiles;
    if (key == "log.level") return factory.getLogLevel();
    PF::FactoryBase::LogMethodList methods;
    factory.getLoggingMethods(methods);
    return static_cast<std::int64_t>(methods.size());
}

// A setting of the log that is not taken as written says so in the log, with the value used.
TEST(plugin_factory, log_settings_not_taken_as_written_are_named_in_the_log) {
    const char* const below_size = "is below the least log file size, 204800 bytes, which is used "
                                   "instead";
    const char* const past_size = "is past the largest log file size, 1099511627776 bytes, which "
                                  "is used instead";
    const char* const no_size = "is not a whole number; the default, 10485760 bytes, is used "
                                "instead";
    const char* const below_files = "is below the least number of old log files, 1, which is "
                                    "used instead";
    const char* const past_files = "is past the largest number of old log files, 1000, which is "
                                   "used instead";
    const char* const no_files = "is not a whole number; the default, 3, is used instead";
    const log_setting_case cases[] = {
        {"log.max_file_size", "204800", 204800, nullptr},
        {"log.max_file_size", "1099511627776", 1099511627776, nullptr},
        {"log.max_file_size", "0", 204800, below_size},
        {"log.max_file_size", "-5", 204800, below_size},
        {"log.max_file_size", "1099511627777", 1099511627776, past_size},
        {"log.max_file_size", "99999999999999999999", 1099511627776, past_size},
        {"log.max_file_size", "1e6", 10485760, no_size},
        {"log.max_file_size", "7.9", 10485760, no_size},
        {"log.max_file_size", "abc", 10485760, no_size},
        {"log.max_old_files", "1", 1, nullptr},
        {"log.max_old_files", "1000", 1000, nullptr},
        {"log.max_old_files", "0", 1, below_files},
        {"log.max_old_files", "-5", 1, below_files},
        {"log.max_old_files", "2000", 1000, past_files},
        {"log.max_old_files", "99999999999999999999", 1000, past_files},
        {"log.max_old_files", "1e3", 3, no_files},
        {"log.max_old_files", "7.9", 3, no_files},
        {"log.max_old_files", "abc", 3, no_files},
        {"log.level", "warn", PF::Log::LogLevel_Warn, nullptr},
        {"log.level", "WARN", PF::Log::LogLevel_Info,
         "is not trace, debug, info, warn or error; info is used instead"},
        {"log.type", "file", 1, nullptr},
        {"log.type", "file+fiel", 1, "names fiel, which is not console or file; it is ignored"},
    };
    PF::FactoryBasePtr factory = getFactoryInstance();
    const std::string log_file = tirov::util::dynlib_dirpath() + "/factory-test.log";
    for (const log_setting_case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        tirov_test::put_setting("log.type", std::string("file"));
        tirov_test::put_setting(c.key, std::string(c.value));
        EXPECT_EQ(answered(*factory, c.key), c.used);
        PF::Log::initLogging();
        PF::Log::stopLogging();
        const std::string text = tirov_test::read_file(log_file);
        const std::string named = std::string("] ") + c.key + " " + c.value + " ";
        if (c.warning) {
            EXPECT_NE(text.find(named + c.warning + "\n"), std::string::npos) << text;
            EXPECT_EQ(text.find(named), text.rfind(named)) << "said once";
        } else {
            EXPECT_EQ(text.find(named), std::string::npos) << text;
        }
        tirov_test::put_setting(c.key, boost::none);
    }
}

}  // namespace
