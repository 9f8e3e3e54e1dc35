#pragma once

#include "PluginCore/FactoryBase.h"

// The plug-in's one factory: logging level and destinations from the configuration.
class PluginFactory : public PF::FactoryBase {
public:
    // The plug-in core of an instance. The plug-in class is not built yet: no core.
    PF::PluginCorePtr createPlugin(const std::string& mimetype) override;
    // "log.type": tokens "console" and "file" split at any of "+/|&,;", in order; each "file"
    // runs the start-up housekeeping first and logs to the configured log file.
    void getLoggingMethods(LogMethodList& methods) override;
    // "log.level": "trace", "debug", "info", "warn" or "error"; anything else is info.
    PF::Log::LogLevel getLogLevel() override;
};
