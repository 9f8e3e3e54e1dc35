#include <gtest/gtest.h>

#include "PluginAuto/log4cplus/Log.h"
#include "plugin/PluginFactory.h"

namespace {

// Logging then has no destination, so the error goes to standard error, and nothing to
// standard output.
TEST(plugin_factory, unreadable_configuration_gives_the_defaults_and_says_why) {
    PF::FactoryBasePtr factory = getFactoryInstance();
    EXPECT_EQ(factory->getLogLevel(), PF::Log::LogLevel_Info);
    PF::FactoryBase::LogMethodList methods;
    factory->getLoggingMethods(methods);
    EXPECT_TRUE(methods.empty());

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    PF::Log::initLogging();
    PF::Log::stopLogging();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(said.find("] cannot read the configuration: "), std::string::npos) << said;
}

}  // namespace
