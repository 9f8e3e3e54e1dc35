#include "PluginCore/FactoryBase.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <string>

#include "PluginCore/PluginInfo.h"

namespace {

// A factory that keeps every default.
class plain_factory : public PF::FactoryBase {
public:
    PF::PluginCorePtr createPlugin(const std::string&) override { return PF::PluginCorePtr(); }
};

TEST(factory_base, defaults_add_nothing_and_log_at_info) {
    plain_factory factory;
    EXPECT_EQ(factory.getLogLevel(), 4);

    PF::FactoryBase::LogMethodList methods{{PF::Log::LogMethod_File, "kept.log"}};
    factory.getLoggingMethods(methods);
    ASSERT_EQ(methods.size(), 1u);
    EXPECT_EQ(methods[0].second, "kept.log");

    factory.globalPluginInitialize();
    factory.globalPluginDeinitialize();
    // No Core Animation drawing models are offered.
    EXPECT_EQ(factory.createPluginWindowMacICA(), nullptr);
    EXPECT_EQ(factory.createPluginWindowMacCA(), nullptr);
}

struct description_case {
    const char* mimetype;
    const char* description;
};

const description_case description_cases[] = {
    {"application/x-dunvik-tirov", "Dunvik Tirov Plugin"},
    {"application/x-other", ""},
    {"", ""},
    {"application/x-dunvik-tirov ", ""},  // types are matched exactly
    {"Application/X-Dunvik-Tirov", ""},
};

TEST(plugin_info, names_the_plugin_and_describes_its_mime_type) {
    plain_factory factory;
    for (const auto& c : description_cases) {
        EXPECT_EQ(PF::getPluginName(c.mimetype), "Zarq Voice Plugin") << c.mimetype;
        EXPECT_EQ(factory.getPluginName(c.mimetype), "Zarq Voice Plugin") << c.mimetype;
        EXPECT_EQ(PF::getPluginDescription(c.mimetype), c.description) << c.mimetype;
        EXPECT_EQ(factory.getPluginDescription(c.mimetype), c.description) << c.mimetype;
    }
    // The forms without an argument ask for the empty type.
    EXPECT_EQ(factory.getPluginName(), "Zarq Voice Plugin");
    EXPECT_EQ(factory.getPluginDescription(), "");
    // Asking for an unknown type adds nothing that a later question would see.
    EXPECT_EQ(PF::getPluginDescription("application/x-dunvik-tirov"), "Dunvik Tirov Plugin");
    EXPECT_FALSE(PF::pluginGuiEnabled());
}

TEST(plugin_info, parses_entries_with_a_description_field_only) {
    const auto table = PF::detail::parseMimeDescription(
        "a/one:ext1,ext2:First;b/two:only-extensions;c/three::Third;a/one::Again;;d/four");
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.count("b/two"), 0u);  // type and one more field: skipped
    EXPECT_EQ(table.count("d/four"), 0u);
    EXPECT_EQ(table.at("c/three"), "Third");
    EXPECT_EQ(table.at("a/one"), "Again");  // a later entry replaces an earlier one
    // A fourth field is ignored; the description is the third.
    EXPECT_EQ(PF::detail::parseMimeDescription("e/five:x:Desc:extra").at("e/five"), "Desc");
    EXPECT_TRUE(PF::detail::parseMimeDescription("").empty());
}

}  // namespace
