#pragma once

#include <boost/chrono/duration.hpp>

#include "PluginAuto/Mac/ModuleShutdown.h"

namespace PF {

class FactoryBase;

// The module's start-up, in one place, the counterpart of ModuleShutdown. The entry points run it
// before the browser gets its first module object: the module takes its own reference on its
// image (ModuleShutdown::holdModule), logging starts, then the factory's global
// initialisation, then the parts of the plug-in's work (startParts). A step that throws undoes
// what started before it, in reverse order and within the shut-down's limit (ModuleShutdown::
// undoStart): the parts asked to start are stopped and waited for, the global initialisation is
// undone when it ran, and logging stops; what does not end keeps the module loaded. Then the
// failure passes on, and the next request starts again. A start that succeeds arms the
// shut-down at the process's exit (ModuleShutdown::guardExit), for a browser that never calls
// NP_Shutdown. Browser's main thread.
class ModuleStartup {
public:
    static void run(FactoryBase& factory,
                    boost::chrono::milliseconds limit = ModuleShutdown::waitLimit);
};

}  // namespace PF
