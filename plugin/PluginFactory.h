#pragma once

#include "PluginCore/FactoryBase.h"

// The plug-in's one factory: the plug-in core of every instance, the audio engine started and
// stopped with the module, logging level and destinations from the configuration.
class PluginFactory : public PF::FactoryBase {
public:
    // A new tirovPlugin, whatever the MIME type.
    PF::PluginCorePtr createPlugin(const std::string& mimetype) override;
    // tirovPlugin::StaticInitialize and StaticDeinitialize (PortAudio's stop), and the parts of
    // the plug-in's work that start with the module and that its shut-down ends first
    // (tirov_shutdown_parts: the audio start, the uploads, the studio's workers).
    void globalPluginInitialize() override;
    PF::ShutdownParts getShutdownParts() override;
    void globalPluginDeinitialize() override;
    // Every setting of the log that is not taken as written says so in the log, with the value
    // used.
    // "log.type": tokens "console" and "file" split at any of "+/|&,;", in order; each "file"
    // runs the start-up housekeeping first and logs to the configured log file. Any other token
    // is ignored, with a warning.
    void getLoggingMethods(LogMethodList& methods) override;
    // "log.level": "trace", "debug", "info", "warn" or "error"; none is info, anything else too,
    // with a warning.
    PF::Log::LogLevel getLogLevel() override;
    // "log.max_file_size" (bytes) and "log.max_old_files": a whole number within its range
    // (PF::LogFileLimits) as written, one outside it (even past 64 bits) the nearest bound, any
    // other text the default, each of the last two with a warning; none is the default.
    PF::LogFileLimits getLogFileLimits() override;
};
