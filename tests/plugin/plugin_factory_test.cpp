#include <gtest/gtest.h>

#include "PluginAuto/log4cplus/Log.h"
#include "core/util/log.h"
#include "core/util/path_util.h"
#include "plugin/PluginFactory.h"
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

}  // namespace
