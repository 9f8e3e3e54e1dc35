#include "PluginAuto/Mac/ModuleShutdown.h"

#include <boost/chrono/system_clocks.hpp>
#include <string>

#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/FactoryBase.h"
#include "loader/loaded_image.h"
#include "loader/module_exit.h"
#include "loader/module_static.h"
#include "runloop/run_loop.h"

namespace PF {

const boost::chrono::milliseconds ModuleShutdown::waitLimit(shutdownWaitLimit);

namespace {

// What the module holds of itself. Plain values without destructors: the process's exit gives
// nothing back. Browser's main thread.
struct ModuleHold {
    // The module's own reference on its image, from its start until a sequence lets it go.
    tirov::platform::loaded_image::reference* image = nullptr;
    // Started, and no sequence has run since.
    bool started = false;
};

ModuleHold& hold() {
    static ModuleHold value;
    return value;
}

// Runs one step; false, with the exception logged, when it throws.
template <class Step>
bool attempt(const char* what, const Step& step) noexcept {
    try {
        step();
        return true;
    } catch (...) {
        Log::currentException("NPAPI", what, __FILE__, __LINE__, __func__);
        return false;
    }
}

}  // namespace

void ModuleShutdown::holdModule() {
    ModuleHold& h = hold();
    h.started = true;
    if (!h.image) h.image = new tirov::platform::loaded_image::reference;
}

void ModuleShutdown::guardExit() {
    // Registered at the end of the start, so that it runs at the process's exit before what the
    // start made (the factory, the log, the libraries' own state) goes.
    tirov::platform::module_exit::set_handler(&ModuleShutdown::atExit);
    tirov::platform::module_exit::arm();
}

bool ModuleShutdown::holdsModule() {
    return hold().image != nullptr;
}

bool ModuleShutdown::run(FactoryBase& factory, boost::chrono::milliseconds limit) {
    const boost::chrono::steady_clock::time_point began = boost::chrono::steady_clock::now();
    ShutdownParts parts;
    const bool known =
        attempt("shut-down: the plug-in's parts", [&] { parts = factory.getShutdownParts(); });
    return sequence(factory, parts, known, true, shutDown, began, limit);
}

bool ModuleShutdown::undoStart(FactoryBase& factory, const ShutdownParts& begun, bool initialized,
                               boost::chrono::milliseconds limit) {
    return sequence(factory, begun, true, initialized, failedStart,
                    boost::chrono::steady_clock::now(), limit);
}

void ModuleShutdown::atExit() noexcept {
    if (!hold().started) return;
    try {
        const FactoryBasePtr factory = getFactoryInstance();
        if (!factory) return;
        Log::info("NPAPI", "the process exits without NP_Shutdown: the module shuts down", __FILE__,
                  __LINE__, __func__);
        const boost::chrono::steady_clock::time_point began = boost::chrono::steady_clock::now();
        ShutdownParts parts;
        const bool known = attempt("exit: the plug-in's parts",
                                   [&] { parts = factory->getShutdownParts(); });
        sequence(*factory, parts, known, true, processExit, began, waitLimit);
    } catch (...) {
        // The process ends whatever happens here.
    }
}

bool ModuleShutdown::sequence(FactoryBase& factory, const ShutdownParts& parts, bool known,
                              bool initialized, Way way,
                              boost::chrono::steady_clock::time_point began,
                              boost::chrono::milliseconds limit) {
    ModuleHold& h = hold();
    h.started = false;
    // The log's last records (the ones saying what did not end, among them) get the last
    // twentieth of the limit at least: its writer needs a moment even when all is well.
    const boost::chrono::steady_clock::time_point deadline = began + limit;
    const boost::chrono::steady_clock::time_point parts_deadline = deadline - limit / 20;

    // 1. Every part is asked first, so that they all end at once.
    std::vector<bool> stopped(parts.size(), false);
    for (std::size_t i = 0; i < parts.size(); ++i)
        stopped[i] = attempt("shut-down: stop", [&] { parts[i]->stop(); });

    // 2. One deadline for them all.
    std::string running;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool ended = false;
        attempt("shut-down: wait", [&] { ended = parts[i]->wait(parts_deadline); });
        if (ended && stopped[i]) continue;
        std::string name = "a part";
        attempt("shut-down: name", [&] { name = parts[i]->name(); });
        running += (running.empty() ? "" : ", ") + name;
    }
    if (!known) running += (running.empty() ? "" : ", ") + std::string("the plug-in's work");

    // 3. The module's fate.
    bool unloadable = running.empty();
    if (unloadable) {
        if (initialized)
            attempt("shut-down: global de-initialisation",
                    [&] { factory.globalPluginDeinitialize(); });
        tirov::platform::module_statics::set_releasable(true);
    } else {
        attempt("shut-down: log", [&] {
            Log::warn("NPAPI", running + " still running at shut-down; the module stays loaded",
                      __FILE__, __LINE__, __func__);
        });
        keepLoaded();
    }

    // 4. What the module left for the browser's loop, then logging, within what is left of the
    // same deadline: the records of stuck work are written too when the log's destinations let
    // them in time. The log's thread, left running, runs the module's code.
    if (way != processExit)
        attempt("shut-down: main-thread tasks", [] { tirov::platform::run_loop::run_posted(); });
    bool log_ended = false;
    attempt("shut-down: logging", [&] {
        const boost::chrono::steady_clock::duration left =
            deadline - boost::chrono::steady_clock::now();
        const long long left_ms =
            boost::chrono::duration_cast<boost::chrono::milliseconds>(left).count();
        log_ended = Log::stopLogging(std::chrono::milliseconds(left_ms > 0 ? left_ms : 0));
    });
    if (!log_ended && unloadable) {
        keepLoaded();
        unloadable = false;
    }

    // 5. A module that holds nothing lets its image go, from inside the browser's call: the
    // browser's own reference keeps it mapped until the browser unloads it. At the process's
    // exit it is kept: giving it back there could unmap the code that runs this.
    if (unloadable && way != processExit && h.image) {
        delete h.image;
        h.image = nullptr;
    }
    return unloadable;
}

void ModuleShutdown::keepLoaded() {
    tirov::platform::module_statics::set_releasable(false);
    // The image reference, if held, stays too: nothing gives it back any more.
    tirov::platform::loaded_image::keep_here();
}

}  // namespace PF
