#pragma once

#include <boost/chrono/duration.hpp>
#include <boost/chrono/system_clocks.hpp>

#include "PluginCore/ShutdownPart.h"

namespace PF {

class FactoryBase;

// The module's shut-down, in one place. NP_Shutdown runs it once the browser has let go of the
// module's last module object:
//  1. every part of the plug-in's work (the factory's parts) is asked to stop, in order;
//  2. the parts are waited for, all against one deadline, which leaves the log the last
//     twentieth of the limit;
//  3. the module's fate is decided from their answers. When every part has ended, the factory's
//     global de-initialisation stops what the work used, and the module's process-wide objects
//     may go with its unload. When some still runs, the module keeps itself loaded (the
//     browser's dlclose then leaves it mapped, so that work never runs unmapped code) and keeps
//     those objects, and what the work uses, for the rest of the process;
//  4. the main-thread tasks the module left run now and logging stops, whatever the fate: every
//     record logged so far is written out, then no source of the module is left in the
//     browser's loop, and no logging thread. Logging gets what is left of the same deadline, so
//     the whole shut-down takes the limit at most; when the log's destinations hang past it,
//     its thread is left running and the module keeps itself loaded as for stuck work.
// A part whose stop or wait throws counts as still running; nothing thrown leaves.
// Browser's main thread.
class ModuleShutdown {
public:
    // How long the plug-in's work may take to end at shut-down.
    static const boost::chrono::milliseconds waitLimit;

    // Runs the sequence over the factory's parts and the log, waiting `limit` at most for them
    // all. True when the module may be unloaded; false when it keeps itself loaded.
    static bool run(FactoryBase& factory, boost::chrono::milliseconds limit = waitLimit);
    // The same sequence after a start-up that failed (ModuleStartup): over the parts whose start
    // was called, in their order, with the global de-initialisation only when the global
    // initialisation had run.
    static bool undoStart(FactoryBase& factory, const ShutdownParts& begun, bool initialized,
                          boost::chrono::milliseconds limit = waitLimit);

private:
    // `known`: the parts could be asked for; the sequence ends `limit` after `began`.
    static bool sequence(FactoryBase& factory, const ShutdownParts& parts, bool known,
                         bool initialized, boost::chrono::steady_clock::time_point began,
                         boost::chrono::milliseconds limit);
    // Keeps the module mapped and its process-wide objects alive for the rest of the process.
    static void keepLoaded();
};

}  // namespace PF
