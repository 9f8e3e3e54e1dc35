#pragma once

#include <boost/chrono/duration.hpp>
#include <boost/chrono/system_clocks.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace PF {

// One part of the plug-in's work, started with the module and ended by its shut-down: the
// plug-in names its parts (FactoryBase::getShutdownParts). Module start-up starts them
// (startParts); the module's shut-down sequence asks every part to stop, waits for them all with
// one deadline and decides from their answers whether the module may be unloaded. A part only
// starts and answers; it decides nothing about the module. Called on the browser's main thread,
// inside NP_GetEntryPoints (start) and NP_Shutdown (stop and wait).
class ShutdownPart {
public:
    typedef boost::chrono::steady_clock::time_point time_point;

    virtual ~ShutdownPart() {}

    // What the part is, for the log ("studio workers").
    virtual std::string name() const = 0;
    // Lets the part's work begin, or begin again after a shut-down. Returns at once: what takes
    // long runs on a thread of the part's own. Throws when the part cannot start.
    virtual void start() = 0;
    // Asks the part's work to end soon and no new work to start. Returns at once.
    virtual void stop() = 0;
    // Waits until the part's work has ended, or `deadline` has passed. True when it has ended;
    // false when some of it still runs.
    virtual bool wait(time_point deadline) = 0;
};

typedef boost::shared_ptr<ShutdownPart> ShutdownPartPtr;
// In the order the parts are asked to stop.
typedef std::vector<ShutdownPartPtr> ShutdownParts;

// How long module shut-down waits for the parts' work to end.
constexpr boost::chrono::milliseconds shutdownWaitLimit(5000);

// Module start-up: starts every part, the last to stop first. A start that throws passes on, and
// the parts before it in the list are not started. `begun`, when given, then holds the parts whose
// start was called, the one that threw included (it may have begun), in the list's order: what
// the start-up's undoing stops.
void startParts(const ShutdownParts& parts, ShutdownParts* begun = nullptr);

}  // namespace PF
