#include "PluginAuto/Mac/ModuleStartup.h"

#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/FactoryBase.h"
#include "loader/module_static.h"

namespace PF {

void ModuleStartup::run(FactoryBase& factory, boost::chrono::milliseconds limit) {
    // Until a shut-down has seen the module's work end, a thread of it may use them.
    tirov::platform::module_statics::set_releasable(false);
    // Before any thread of the module starts (the log's writer is the first).
    ModuleShutdown::holdModule();
    Log::initLogging();
    bool initialized = false;
    ShutdownParts begun;
    try {
        factory.globalPluginInitialize();
        initialized = true;
        startParts(factory.getShutdownParts(), &begun);
    } catch (...) {
        Log::currentException("NPAPI", "the module cannot start", __FILE__, __LINE__, __func__);
        ModuleShutdown::undoStart(factory, begun, initialized, limit);
        throw;
    }
    ModuleShutdown::guardExit();
}

}  // namespace PF
