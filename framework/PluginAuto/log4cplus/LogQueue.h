#pragma once

#include <log4cplus/asyncappender.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace PF {

// The log's destinations behind a queue, so that no thread that logs writes a file or the
// console itself (the browser's main thread least of all): log4cplus's asynchronous appender,
// whose one thread hands the records, in the order they came, to every destination.
//
// That thread blocks SIGXFSZ, so a write past the process's file-size limit (RLIMIT_FSIZE) fails
// there with EFBIG, and the destination drops it, instead of ending the browser.
//
// A thread that logs never waits for the destinations. A slow or hung disk holds up the queue's
// thread alone; once as much as `capacity` waits for it, a record that comes is dropped and
// counted, and the first record that finds room again follows a warning of how many were dropped
// (so does the close). log4cplus's own queue is never full: it holds no more than waits here.
//
// Threads: records come from any thread; flush and close from any thread but the queue's own,
// close from the thread that stops logging. A queue whose thread does not end by close's
// deadline is left to it: the thread keeps the queue and its destinations alive, writes out what
// is queued if its destination ever lets it, and frees them as it ends.
class LogQueue : public log4cplus::AsyncAppender {
public:
    // What may wait for the queue's thread: a record that finds this many records, or messages
    // of this many bytes, waiting is dropped. Far more than a burst of logging leaves behind a
    // working disk; a bound on the memory a hung one costs.
    static constexpr unsigned capacity = 10000;
    static constexpr std::uint64_t capacityBytes = 16 * 1024 * 1024;

    // The queue, its thread running, with these destinations in order (at least one).
    static log4cplus::helpers::SharedObjectPtr<LogQueue> start(
        const std::vector<log4cplus::SharedAppenderPtr>& destinations);

    // Waits until every record handed over before the call has passed every destination, or
    // until the deadline; true when they have.
    bool flush(std::chrono::steady_clock::time_point deadline);

    // Takes no more records, lets the queue's thread write out what is queued and waits for it
    // until the deadline. True when the thread has ended and the destinations are closed; false
    // when the thread is left running (see above).
    bool close(std::chrono::steady_clock::time_point deadline);
    // log4cplus's close (at its shut-down, or the last reference's release): does nothing more
    // after close(deadline) left the thread running; otherwise waits for the thread without a
    // limit.
    void close() override;

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override;

private:
    class Tally;
    typedef log4cplus::helpers::SharedObjectPtr<Tally> TallyPtr;

    // Records and their messages' bytes.
    struct Amount {
        std::uint64_t records = 0;
        std::uint64_t bytes = 0;
        void add(const log4cplus::spi::InternalLoggingEvent& event);
    };

    LogQueue(const std::vector<log4cplus::SharedAppenderPtr>& destinations, const TallyPtr& tally);

    // Under m_mutex.
    bool hasRoom();
    void put(const log4cplus::spi::InternalLoggingEvent& event);
    void putDroppedNote(const log4cplus::tstring& logger);
    void stopTaking();  // with the note of what was dropped, when there is room for it
    // Waits for the queue's thread to end, once exit was signalled. Not under m_mutex.
    void joinThread();

    const TallyPtr m_tally;               // the last destination: counts what was written
    std::mutex m_mutex;                   // orders the puts with each other and with close
    Amount m_queued;                      // handed over
    std::uint64_t m_dropped = 0;          // records dropped since the last note
    log4cplus::tstring m_dropped_logger;  // of the last record dropped
    bool m_closed = false;                // no more puts
    bool m_left_running = false;          // close(deadline) gave up on the queue's thread
};

}  // namespace PF
