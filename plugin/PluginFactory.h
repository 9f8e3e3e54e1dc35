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
    // "log.type": tokens "console" and "file" split at any of "+/|&,;", in order; each "file"
    // runs the start-up housekeeping first and logs to the configured log file.
    void getLoggingMethods(LogMethodList& methods) override;
    // "log.level": "trace", "debug", "info", "warn" or "error"; anything else is info.
    PF::Log::LogLevel getLogLevel() override;
    // "log.max_file_size" (bytes) and "log.max_old_files"; a missing or unconvertible value is
    // the default, and the logging start-up keeps both within their ranges. A size past the
    // largest (PF::LogFileLimits::mostFileSize), even one past 64 bits, is the largest, with a
    // warning in the log.
    PF::LogFileLimits getLogFileLimits() override;
};
