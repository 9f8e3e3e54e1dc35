#include "PluginAuto/log4cplus/LogWriter.h"

#include <pthread.h>
#include <sys/time.h>
#include <time.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

#include "PluginAuto/log4cplus/LogThreadSignals.h"
#include "PluginAuto/log4cplus/StderrNotice.h"

namespace PF {

constexpr unsigned LogWriter::capacity;
constexpr std::uint64_t LogWriter::capacityBytes;
constexpr std::chrono::milliseconds LogWriter::stopLimit;

namespace {

// One record queued, with the number of records dropped just before it.
struct Entry {
    std::string text;
    std::uint64_t droppedBefore;
};

std::string dropped_note(std::uint64_t dropped, const char* why) {
    return LogWriter::noteRecord(std::to_string(dropped) +
                                 (dropped == 1 ? " log record was" : " log records were") +
                                 " dropped: " + why);
}

const char* const queue_full = "the log's destinations could not keep up";
const char* const missed_here = "this destination of the log took none for a while";

}  // namespace

// What the writer's thread and its owner share; the thread holds it as long as it runs.
struct LogWriter::Shared {
    Shared(Destinations given, std::vector<std::string> notices)
        : untold(std::move(notices)),
          destinations(std::move(given)),
          missed(destinations.size(), 0) {}

    std::mutex mutex;  // guards everything below but the destinations; never held while writing
    std::condition_variable wake;      // the writer waits for records or the stop
    std::condition_variable progress;  // flush and stop wait for the writer
    std::deque<Entry> queue;
    std::uint64_t waitingRecords = 0;  // queued, or taken and not written yet
    std::uint64_t waitingBytes = 0;
    std::uint64_t putCount = 0;      // records queued since the start
    std::uint64_t writtenCount = 0;  // of those, written
    std::uint64_t dropped = 0;       // dropped since the last record queued
    bool opened = false;  // the destinations have been opened (or failed to)
    bool writerWaiting = false;
    int flushWaiting = 0;
    bool stopping = false;
    bool ended = false;

    // The writer's thread only, from here on.
    const std::vector<std::string> untold;  // for standard error alone, told first
    Destinations destinations;
    // Per destination: records it did not take while it took none, and those dropped from the
    // queue meanwhile; written to it as one count before the next record it takes.
    std::vector<std::uint64_t> missed;

    // Writes a record (none: the counts alone, at the close) to every destination that takes
    // records or can again, after the count of those it missed and that of the records dropped
    // from the queue just before this one; a destination that takes none adds them to what it
    // missed. Then tells what the destinations had to say about themselves.
    void writeRecord(const std::string* record, std::uint64_t droppedBefore);
    // Tells each notice on standard error and writes it as a note; a notice may bring more (the
    // note's own write failing), and each destination fails once.
    void tell(std::vector<std::pair<bool, std::string>>& notices);
};

void LogWriter::Shared::writeRecord(const std::string* record, std::uint64_t droppedBefore) {
    std::vector<std::pair<bool, std::string>> notices;
    const LogDestination::Notify notify = [&notices](bool failure, const std::string& text) {
        notices.emplace_back(failure, text);
    };
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        LogDestination& destination = *destinations[i];
        if (!record && !droppedBefore && !missed[i]) continue;
        if (!destination.takesRecords() && !destination.resume(notify)) {
            missed[i] += droppedBefore + (record ? 1 : 0);
            continue;
        }
        if (missed[i]) destination.write(dropped_note(missed[i], missed_here), notify);
        missed[i] = 0;
        if (droppedBefore) destination.write(dropped_note(droppedBefore, queue_full), notify);
        if (record) destination.write(*record, notify);
    }
    tell(notices);
}

void LogWriter::Shared::tell(std::vector<std::pair<bool, std::string>>& notices) {
    const LogDestination::Notify notify = [&notices](bool failure, const std::string& text) {
        notices.emplace_back(failure, text);
    };
    for (std::size_t i = 0; i < notices.size(); ++i) {
        StderrNotice::write(notices[i].second);
        const std::string noted = noteRecord(notices[i].second, notices[i].first);
        for (const auto& destination : destinations)
            if (destination->takesRecords()) destination->write(noted, notify);
    }
}

LogWriter::LogWriter(Destinations destinations, std::vector<std::string> untold)
    : m_shared(std::make_shared<Shared>(std::move(destinations), std::move(untold))) {
    const LogThreadSignals signals;
    m_thread = std::thread(&LogWriter::run, m_shared);
}

LogWriter::~LogWriter() {
    if (!m_stopped) stop(std::chrono::steady_clock::now() + stopLimit);
}

void LogWriter::run(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    for (const std::string& notice : s.untold) StderrNotice::write(notice);
    {
        std::vector<std::pair<bool, std::string>> notices;
        const LogDestination::Notify notify = [&notices](bool failure, const std::string& text) {
            notices.emplace_back(failure, text);
        };
        for (const auto& destination : s.destinations) destination->open(notify);
        s.tell(notices);
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.opened = true;
        if (s.flushWaiting) s.progress.notify_all();
    }
    std::deque<Entry> batch;
    while (!s.destinations.empty()) {
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.writerWaiting = true;
            s.wake.wait(lock, [&s] { return !s.queue.empty() || s.stopping; });
            s.writerWaiting = false;
            if (s.queue.empty()) break;  // stopping, and all written
            batch.swap(s.queue);
        }
        for (Entry& entry : batch) {
            s.writeRecord(&entry.text, entry.droppedBefore);
            const std::lock_guard<std::mutex> lock(s.mutex);
            --s.waitingRecords;
            s.waitingBytes -= entry.text.size();
            ++s.writtenCount;
            if (s.flushWaiting) s.progress.notify_all();
        }
        batch.clear();
    }
    std::uint64_t dropped;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        dropped = s.dropped;
        s.dropped = 0;
    }
    s.writeRecord(nullptr, dropped);  // the last counts
    for (const auto& destination : s.destinations) destination->close();
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.ended = true;
    }
    s.progress.notify_all();
}

bool LogWriter::put(std::string record) {
    Shared& s = *m_shared;
    bool wake;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        if (s.stopping) return false;
        if (s.waitingRecords >= capacity || s.waitingBytes >= capacityBytes) {
            ++s.dropped;
            return false;
        }
        s.waitingBytes += record.size();
        ++s.waitingRecords;
        ++s.putCount;
        s.queue.push_back(Entry{std::move(record), s.dropped});
        s.dropped = 0;
        wake = s.writerWaiting;
        s.writerWaiting = false;  // one wake-up is enough
    }
    if (wake) s.wake.notify_one();
    return true;
}

bool LogWriter::flush(TimePoint deadline) {
    Shared& s = *m_shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    const std::uint64_t target = s.putCount;
    ++s.flushWaiting;
    const bool written = s.progress.wait_until(lock, deadline, [&s, target] {
        return (s.opened && s.writtenCount >= target) || s.ended;
    });
    --s.flushWaiting;
    return written && s.opened && s.writtenCount >= target;
}

bool LogWriter::stop(TimePoint deadline) {
    if (m_stopped) return m_ended;
    m_stopped = true;
    Shared& s = *m_shared;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.stopping = true;
        s.wake.notify_one();
        if (!s.progress.wait_until(lock, deadline, [&s] { return s.ended; })) {
            // Said in the log once (if ever) its destinations take the rest, and on standard
            // error by a thread of its own, which may block there as the writer does.
            const std::string notice =
                "the log's destinations have not taken every record by logging's stop; the log's "
                "thread is left running and writes the rest when they let it";
            std::string record = noteRecord(notice);
            s.waitingBytes += record.size();
            ++s.waitingRecords;
            ++s.putCount;
            s.queue.push_back(Entry{std::move(record), 0});
            lock.unlock();
            s.wake.notify_one();
            StderrNotice::writeApart(notice);
            m_thread.detach();
            m_ended = false;
            return false;
        }
    }
    m_thread.join();
    m_ended = true;
    return true;
}

std::string LogWriter::noteRecord(const std::string& text, bool error) {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[64];
    const std::size_t used = strftime(stamp, sizeof stamp, "%m-%d-%y %H:%M:%S", &local);
    char rest[96];
    std::snprintf(rest, sizeof rest, ",%03ld [%lu] %s PluginFramework <> - ",
                  static_cast<long>(now.tv_usec / 1000),
                  static_cast<unsigned long>(pthread_self()), error ? "ERROR" : "WARN");
    return std::string(stamp, used) + rest + text + "\n";
}

}  // namespace PF
