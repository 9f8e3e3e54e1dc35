#pragma once

#include "PluginCore/FactoryBase.h"

namespace tirov_test {

// The factory getFactoryInstance() returns in the logging tests: a test sets what it answers.
class fake_factory : public PF::FactoryBase {
public:
    static fake_factory& get();

    void getLoggingMethods(LogMethodList& methods) override {
        methods.insert(methods.end(), m_methods.begin(), m_methods.end());
    }
    PF::Log::LogLevel getLogLevel() override { return m_level; }

    PF::Log::LogLevel m_level = PF::Log::LogLevel_Info;
    LogMethodList m_methods;
};

}  // namespace tirov_test
