#include <gtest/gtest.h>

#include "plugin/PluginFactory.h"

namespace {

TEST(plugin_factory, unreadable_configuration_gives_the_defaults_and_says_why) {
    testing::internal::CaptureStdout();
    PF::FactoryBasePtr factory = getFactoryInstance();
    EXPECT_EQ(factory->getLogLevel(), PF::Log::LogLevel_Info);
    PF::FactoryBase::LogMethodList methods;
    factory->getLoggingMethods(methods);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(methods.empty());
    EXPECT_NE(out.find("[error] cannot read the configuration: "), std::string::npos) << out;
}

}  // namespace
