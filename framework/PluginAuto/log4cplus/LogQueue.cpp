#include "PluginAuto/log4cplus/LogQueue.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>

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

// Counts the records that reach it: attached after every destination, it tells how many
// records the queue's thread has written out. Appended to on the queue's thread; waited for on
// any other.
class LogQueue::Tally : public log4cplus::Appender {
public:
    ~Tally() override { destructorImpl(); }
    void close() override {}

    bool waitFor(std::uint64_t records, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_written.wait_until(lock, deadline, [&] { return m_count >= records; });
    }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent&) override {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_count;
        }
        m_written.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_written;
    std::uint64_t m_count = 0;
};

log4cplus::helpers::SharedObjectPtr<LogQueue> LogQueue::start(
    const std::vector<log4cplus::SharedAppenderPtr>& destinations) {
    // The queue's thread starts in the constructor and takes the mask of the thread that makes
    // it. (log4cplus's threads block every signal themselves in this version; this does not
    // rest on that.)
    const FileSizeSignalBlocked blocked;
    return log4cplus::helpers::SharedObjectPtr<LogQueue>(
        new LogQueue(destinations, TallyPtr(new Tally)));
}

LogQueue::LogQueue(const std::vector<log4cplus::SharedAppenderPtr>& destinations,
                   const TallyPtr& tally)
    : log4cplus::AsyncAppender(destinations.at(0), capacity), m_tally(tally), m_queued(0) {
    for (std::size_t i = 1; i < destinations.size(); ++i) addAppender(destinations[i]);
    addAppender(log4cplus::SharedAppenderPtr(m_tally.get()));
}

bool LogQueue::flush(std::chrono::steady_clock::time_point deadline) {
    return m_tally->waitFor(m_queued.load(), deadline);
}

void LogQueue::append(const log4cplus::spi::InternalLoggingEvent& event) {
    log4cplus::AsyncAppender::append(event);
    ++m_queued;
}

}  // namespace PF
