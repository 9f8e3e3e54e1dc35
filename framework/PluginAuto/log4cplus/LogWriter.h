#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PluginAuto/log4cplus/LogDestination.h"

namespace PF {

// The log's writer: one thread of the module's own and the bounded queue in front of it. The
// thread alone opens the destinations, writes the records to them in the order they came,
// flushes, rolls over and closes them; it blocks only the signals its writes can raise
// (LogThreadSignals: a write past the process's file-size limit then fails with EFBIG, one to a
// pipe without a reader with EPIPE, instead of ending the browser).
//
// A thread that logs only hands a formatted record over (put), and never waits for a
// destination: a slow or hung one (a FIFO nobody reads, a hung mount, a console on hold) holds
// up the writer alone. Once `capacity` records, or `capacityBytes` of them, wait for it, a record
// that comes is dropped and counted, and the writer writes the note "N log records were dropped:
// the log's destinations could not keep up" before the next record it writes, and once more at
// its close for those dropped after the last one queued: the records written and the notes'
// counts add up to the records put. A destination that takes no records for a while (a log file
// whose name could not be made) gets the count of those it missed before the next record it
// takes. What a destination says about itself (it does not open, a write failed, a link at its
// name was removed) the writer puts into the log as a record of its own, and on standard error
// (StderrNotice); nothing is written to standard error on the thread that owns the writer.
//
// Threads: put, flush and stop from any thread but the writer's own; stop from the thread that
// owns the object. A writer that stop() leaves running (its destination hung past the deadline)
// owns itself from then on: it writes out what is queued if its destination ever lets it, closes
// its destinations and frees what it holds as it ends.
class LogWriter {
public:
    static constexpr unsigned capacity = 10000;
    static constexpr std::uint64_t capacityBytes = 16 * 1024 * 1024;

    typedef std::vector<std::unique_ptr<LogDestination>> Destinations;
    typedef std::chrono::steady_clock::time_point TimePoint;

    // Starts the writer's thread over the destinations, which it opens first, in order, after it
    // has told `untold` on standard error alone (the configuration's errors when no destination
    // takes them). Without destinations the thread ends once it has told them. Throws
    // std::system_error when no thread can be started.
    explicit LogWriter(Destinations destinations, std::vector<std::string> untold = {});
    // Stops the writer as stop() does, within LogWriter::stopLimit, when that was not done.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    static constexpr std::chrono::milliseconds stopLimit{5000};

    // Hands a record (whole lines) to the writer; false when it was dropped (and counted), or
    // when the writer has stopped taking records. Never waits for the writer.
    bool put(std::string record);
    // Waits until the destinations have been opened and every record put before the call has
    // been written, or until the deadline; true when they have.
    bool flush(TimePoint deadline);
    // Takes no more records, lets the writer write out what is queued and close its
    // destinations, and waits for its thread until the deadline. True when the thread has ended
    // (and is joined); false when it is left running, which a notice says, as the last record
    // queued and on standard error from a thread of its own (StderrNotice::writeApart: the
    // module stays loaded for the writer, and so for it too). Later calls answer the same.
    bool stop(TimePoint deadline);

    // A record of the log's own with this text, at the WARN level ("N log records were dropped:
    // ..."), laid out as the log's layout lays out every record (date and time, thread, level,
    // logger).
    static std::string noteRecord(const std::string& text, bool error = false);

private:
    struct Shared;

    static void run(const std::shared_ptr<Shared>& shared);

    const std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    bool m_stopped = false;  // stop() has answered
    bool m_ended = false;    // what it answered
};

}  // namespace PF
