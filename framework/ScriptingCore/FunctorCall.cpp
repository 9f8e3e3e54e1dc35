#include "ScriptingCore/FunctorCall.h"

#include "PluginAuto/log4cplus/Log.h"

namespace PF {

FunctorCall::~FunctorCall() {}

namespace detail {

void logFunctorCallDestroyed(bool keptResult) noexcept {
    // Every call to the main thread ends here: compose the line only when it is written.
    if (!Log::isEnabled(Log::LogLevel_Trace)) return;
    try {
        Log::trace("FunctorCall",
                   keptResult ? "Destroying FunctorCall object (non-void)"
                              : "Destroying FunctorCall object (void)",
                   __FILE__, __LINE__, __func__);
    } catch (...) {
        // a destructor's log line is not worth an exception
    }
}

}  // namespace detail
}  // namespace PF
