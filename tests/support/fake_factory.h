#pragma once

#include <functional>
#include <string>

#include "PluginCore/FactoryBase.h"

namespace tirov_test {

// The factory getFactoryInstance() returns in the tests: a test sets what it answers.
class fake_factory : public PF::FactoryBase {
public:
    static fake_factory& get();

    // What make_plugin gives (no plug-in without one).
    PF::PluginCorePtr createPlugin(const std::string& mimetype) override {
        return make_plugin ? make_plugin(mimetype) : PF::PluginCorePtr();
    }

    void getLoggingMethods(LogMethodList& methods) override {
        if (on_configure) on_configure();
        methods.insert(methods.end(), m_methods.begin(), m_methods.end());
    }
    PF::Log::LogLevel getLogLevel() override { return m_level; }
    PF::LogFileLimits getLogFileLimits() override { return m_limits; }

    PF::Log::LogLevel m_level = PF::Log::LogLevel_Info;
    LogMethodList m_methods;
    PF::LogFileLimits m_limits;
    std::function<PF::PluginCorePtr(const std::string&)> make_plugin;
    // Runs while logging reads its configuration (as the plug-in's settings load then).
    std::function<void()> on_configure;
};

}  // namespace tirov_test
