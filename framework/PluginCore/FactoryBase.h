#pragma once

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <utility>
#include <vector>

#include "PluginAuto/log4cplus/Log.h"

namespace PF {

// Base of the one process-wide plug-in factory; the plug-in supplies its own through
// getFactoryInstance(). The framework asks it for the logging set-up and the global hooks.
class FactoryBase : boost::noncopyable {
public:
    typedef std::vector<std::pair<Log::LogMethod, std::string>> LogMethodList;

    virtual ~FactoryBase() {}

    virtual void globalPluginInitialize() {}
    virtual void globalPluginDeinitialize() {}
    // Destinations to log to, in order; the default adds none.
    virtual void getLoggingMethods(LogMethodList& methods) { (void)methods; }
    virtual Log::LogLevel getLogLevel() { return Log::LogLevel_Info; }
};

typedef boost::shared_ptr<FactoryBase> FactoryBasePtr;

}  // namespace PF

// Defined by the plug-in: its process-wide factory, created on first use.
PF::FactoryBasePtr getFactoryInstance();
