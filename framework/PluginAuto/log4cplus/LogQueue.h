#pragma once

#include <log4cplus/asyncappender.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace PF {

// The log's destinations behind a queue, so that no thread that logs writes a file or the
// console itself (the browser's main thread least of all): log4cplus's asynchronous appender,
// whose one thread hands the records, in the order they came, to every destination.
//
// That thread blocks SIGXFSZ, so a write past the process's file-size limit (RLIMIT_FSIZE) fails
// there with EFBIG, and the destination drops it, instead of ending the browser. A slow disk
// holds up that thread alone until the queue is full; the threads that log then wait for room
// rather than lose records.
//
// Threads: records come from any thread (log4cplus serialises them); flush from any thread but
// the queue's own; log4cplus's shut-down closes the queue on the thread that stops logging, and
// close writes out what is queued, then ends the queue's thread.
class LogQueue : public log4cplus::AsyncAppender {
public:
    // Records that may wait for the queue's thread before a thread that logs waits for room.
    static constexpr unsigned capacity = 1000;

    // The queue, its thread running, with these destinations in order (at least one).
    static log4cplus::helpers::SharedObjectPtr<LogQueue> start(
        const std::vector<log4cplus::SharedAppenderPtr>& destinations);

    // Waits until every record handed over before the call has passed every destination, or
    // until the deadline; true when they have.
    bool flush(std::chrono::steady_clock::time_point deadline);

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override;

private:
    class Tally;
    typedef log4cplus::helpers::SharedObjectPtr<Tally> TallyPtr;

    LogQueue(const std::vector<log4cplus::SharedAppenderPtr>& destinations, const TallyPtr& tally);

    const TallyPtr m_tally;               // the last destination: counts the records written
    std::atomic<std::uint64_t> m_queued;  // records handed over
};

}  // namespace PF
