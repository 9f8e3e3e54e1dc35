#pragma once

#include <boost/chrono/duration.hpp>
#include <boost/chrono/system_clocks.hpp>

#include "PluginCore/ShutdownPart.h"

namespace PF {

class FactoryBase;

// The module's shut-down, and the one account of what keeps the module loaded. From its start
// (ModuleStartup) the module holds a reference of its own on its image, so that a browser that
// unloads it without NP_Shutdown leaves it mapped while its work runs. Only this sequence gives
// that reference back, and only from inside a call of the browser (NP_Shutdown, or the
// NP_GetEntryPoints whose start failed), which holds its own reference meanwhile: the module
// never drops its last reference from its own code.
//
// The sequence, however the module goes (NP_Shutdown once the browser has let go of the module's
// last module object, a start that failed, the process's exit without NP_Shutdown):
//  1. every part of the plug-in's work (the factory's parts) is asked to stop, in order;
//  2. the parts are waited for, all against one deadline, which leaves the log the last
//     twentieth of the limit;
//  3. the module's fate is decided from their answers. When every part has ended, the factory's
//     global de-initialisation stops what the work used, and the module's process-wide objects
//     may go with its unload. When some still runs (a worker, a device call that never
//     returned, a stream that could not be closed), the module keeps itself loaded for the rest
//     of the process (the browser's dlclose then leaves it mapped, so that work never runs
//     unmapped code) and keeps those objects, and what the work uses;
//  4. the main-thread tasks the module left run now (not at the process's exit: no browser
//     serves them any more) and logging stops, whatever the fate: every record logged so far is
//     written out, then no source of the module is left in the browser's loop, and no logging
//     thread. Logging gets what is left of the same deadline, so the whole shut-down takes the
//     limit at most; when the log's destinations hang past it, its thread is left running and
//     the module keeps itself loaded as for stuck work;
//  5. a module that holds nothing gives its image reference back (never at the process's exit).
// A part whose stop or wait throws counts as still running; nothing thrown leaves.
// Browser's main thread (the exit's runs on the exiting thread, with the module's statics).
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

    // The module's start begins: it takes its image reference (unless it holds it already) and
    // counts as started until a sequence has run.
    static void holdModule();
    // The start has succeeded: from now on the process's exit runs the sequence (over the
    // factory of getFactoryInstance()) when no NP_Shutdown has (tirov::platform::module_exit).
    static void guardExit();
    // Whether the module holds its own image reference (it started and no sequence let it go).
    static bool holdsModule();

private:
    enum Way { shutDown, failedStart, processExit };

    // `known`: the parts could be asked for; the sequence ends `limit` after `began`.
    static bool sequence(FactoryBase& factory, const ShutdownParts& parts, bool known,
                         bool initialized, Way way, boost::chrono::steady_clock::time_point began,
                         boost::chrono::milliseconds limit);
    // The sequence at the process's exit, for a module that was started and not shut down
    // (tirov::platform::module_exit calls it).
    static void atExit() noexcept;
    // Keeps the module mapped and its process-wide objects alive for the rest of the process.
    static void keepLoaded();
};

}  // namespace PF
