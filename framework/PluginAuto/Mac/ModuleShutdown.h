#pragma once

#include <boost/chrono/duration.hpp>

namespace PF {

class FactoryBase;

// The module's shut-down, in one place. NP_Shutdown runs it once the browser has let go of the
// module's last module object:
//  1. every part of the plug-in's work (the factory's parts) is asked to stop, in order;
//  2. the parts are waited for, all against one deadline;
//  3. the module's fate is decided from their answers. When every part has ended, the factory's
//     global de-initialisation stops what the work used, and the module's process-wide objects
//     may go with its unload. When some still runs, the module keeps itself loaded (the
//     browser's dlclose then leaves it mapped, so that work never runs unmapped code) and keeps
//     those objects, and what the work uses, for the rest of the process;
//  4. the main-thread tasks the module left run now and logging stops, whatever the fate: every
//     record logged so far is written out, then no source of the module is left in the
//     browser's loop, and no logging thread. Logging gets a wait of its own (the same limit);
//     when its destinations hang past it, its thread is left running and the module keeps
//     itself loaded as for stuck work.
// A part whose stop or wait throws counts as still running; nothing thrown leaves.
// Browser's main thread.
class ModuleShutdown {
public:
    // How long the plug-in's work may take to end at shut-down.
    static const boost::chrono::milliseconds waitLimit;

    // Runs the sequence over the factory's parts, waiting `limit` at most for them and as long
    // again for the log. True when the module may be unloaded; false when it keeps itself loaded.
    static bool run(FactoryBase& factory, boost::chrono::milliseconds limit = waitLimit);

private:
    // Keeps the module mapped and its process-wide objects alive for the rest of the process.
    static void keepLoaded();
};

}  // namespace PF
