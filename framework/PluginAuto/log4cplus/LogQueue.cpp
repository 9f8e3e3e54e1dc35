#include "PluginAuto/log4cplus/LogQueue.h"

#include <log4cplus/spi/loggingevent.h>
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace PF {

namespace {

// Blocks SIGXFSZ on the calling thread while it lives, then restores the thread's mask. A thread
// started meanwhile keeps the signal blocked for good.
class FileSizeSignalBlocked {
public:
    FileSizeSignalBlocked() {
        sigset_t file_size;
        sigemptyset(&file_size);
        sigaddset(&file_size, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &file_size, &m_saved);  // fails only for an invalid argument
    }
    ~FileSizeSignalBlocked() { pthread_sigmask(SIG_SETMASK, &m_saved, nullptr); }
    FileSizeSignalBlocked(const FileSizeSignalBlocked&) = delete;
    FileSizeSignalBlocked& operator=(const FileSizeSignalBlocked&) = delete;

private:
    sigset_t m_saved;
};

}  // namespace

// Counts the records that reach it, and their messages' bytes: attached after every
// destination, it tells how much the queue's thread has written out. Appended to on the queue's
// thread; read and waited for on any other.
class LogQueue::Tally : public log4cplus::Appender {
public:
    ~Tally() override { destructorImpl(); }
    void close() override {}

    Amount written() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_written;
    }

    bool waitFor(std::uint64_t records, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_passed.wait_until(lock, deadline, [&] { return m_written.records >= records; });
    }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_written.add(event);
        }
        m_passed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_passed;
    Amount m_written;
};

void LogQueue::Amount::add(const log4cplus::spi::InternalLoggingEvent& event) {
    ++records;
    bytes += event.getMessage().size();
}

log4cplus::helpers::SharedObjectPtr<LogQueue> LogQueue::start(
    const std::vector<log4cplus::SharedAppenderPtr>& destinations) {
    // The queue's thread starts in the constructor and takes the mask of the thread that makes
    // it. (log4cplus's threads block every signal themselves in this version; this does not
    // rest on that.)
    const FileSizeSignalBlocked blocked;
    return log4cplus::helpers::SharedObjectPtr<LogQueue>(
        new LogQueue(destinations, TallyPtr(new Tally)));
}

// log4cplus's queue gets twice our capacity: it holds only records that wait here, so its put,
// which would wait for room, never finds it full.
LogQueue::LogQueue(const std::vector<log4cplus::SharedAppenderPtr>& destinations,
                   const TallyPtr& tally)
    : log4cplus::AsyncAppender(destinations.at(0), 2 * capacity), m_tally(tally) {
    for (std::size_t i = 1; i < destinations.size(); ++i) addAppender(destinations[i]);
    addAppender(log4cplus::SharedAppenderPtr(m_tally.get()));
}

bool LogQueue::flush(std::chrono::steady_clock::time_point deadline) {
    std::uint64_t records;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        records = m_queued.records;
    }
    return m_tally->waitFor(records, deadline);
}

bool LogQueue::close(std::chrono::steady_clock::time_point deadline) {
    std::uint64_t records;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) return !m_left_running;
        stopTaking();
        if (queue) queue->signal_exit(true);  // the thread writes out what is queued, then ends
        records = m_queued.records;
    }
    if (!m_tally->waitFor(records, deadline)) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_left_running = true;
        // The running thread holds itself and, through itself, this queue: dropping our
        // reference lets it free both once it ends, and close() no longer joins it.
        queue_thread = nullptr;
        return false;
    }
    joinThread();  // a thread with nothing left to write
    log4cplus::AsyncAppender::close();
    return true;
}

void LogQueue::close() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The thread left running may be inside a destination: closing them would wait for it.
        if (m_left_running) return;
        if (!m_closed) stopTaking();
    }
    if (queue) queue->signal_exit(true);
    joinThread();
    log4cplus::AsyncAppender::close();
}

void LogQueue::joinThread() {
    // log4cplus's close joins the thread only while its flag says it runs: one that has just
    // ended would be detached, and end after the close, maybe after the module is gone.
    if (!queue_thread) return;
    try {
        queue_thread->join();
    } catch (const std::logic_error&) {
        // joined already
    }
}

void LogQueue::append(const log4cplus::spi::InternalLoggingEvent& event) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return;
    if (m_dropped && hasRoom()) putDroppedNote(event.getLoggerName());
    if (!hasRoom()) {
        ++m_dropped;
        m_dropped_logger = event.getLoggerName();
        return;
    }
    put(event);
}

bool LogQueue::hasRoom() {
    // Without its thread, log4cplus's queue would write the record here, on the caller's thread.
    if (!queue_thread || !queue_thread->isRunning()) return false;
    const Amount written = m_tally->written();
    return m_queued.records - written.records < capacity &&
           m_queued.bytes - written.bytes < capacityBytes;
}

void LogQueue::put(const log4cplus::spi::InternalLoggingEvent& event) {
    m_queued.add(event);  // first, so that the tally never counts past it
    log4cplus::AsyncAppender::append(event);
}

void LogQueue::putDroppedNote(const log4cplus::tstring& logger) {
    std::ostringstream text;
    text << m_dropped << (m_dropped == 1 ? " log record was" : " log records were")
         << " dropped: the log's destinations could not keep up";
    put(log4cplus::spi::InternalLoggingEvent(logger, log4cplus::WARN_LOG_LEVEL, text.str(),
                                             __FILE__, __LINE__, __func__));
    m_dropped = 0;
}

void LogQueue::stopTaking() {
    if (m_dropped && hasRoom()) putDroppedNote(m_dropped_logger);
    m_closed = true;
}

}  // namespace PF
