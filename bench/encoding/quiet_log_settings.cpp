// The encoding tools have no plug-in factory to ask for the log's settings: they log nowhere, so
// their timings hold only the work they measure.
#include "PluginAuto/log4cplus/Log.h"

namespace PF {

namespace {

class QuietLogSettings : public LogSettings {
public:
    void getLoggingMethods(LogMethodList& methods) override { methods.clear(); }
    Log::LogLevel getLogLevel() override { return Log::LogLevel_Error; }
};

}  // namespace

LogSettings& logSettings() {
    static QuietLogSettings settings;
    return settings;
}

}  // namespace PF
