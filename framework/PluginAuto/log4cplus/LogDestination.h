#pragma once

#include <functional>
#include <string>

namespace PF {

// One place the log's records go: the console or a file. Opened, written and closed on the log's
// writer thread alone (LogWriter), which may block in any of these calls (a FIFO without a
// reader, a hung mount, a terminal on hold); no other thread calls them, and none waits for them.
class LogDestination {
public:
    // What a destination has to say about itself ("cannot open ...", "the link at ... was
    // removed"): the writer puts it into the log, as a record of its own, and on standard error.
    // `failure`: the destination takes no more records, or did not open.
    typedef std::function<void(bool failure, const std::string& text)> Notify;

    virtual ~LogDestination() {}
    // Opens the destination; a destination that does not open takes no records, and says why.
    virtual void open(const Notify& notify) = 0;
    // Writes one record (a whole line) and flushes it. A destination whose write fails takes no
    // more records from then on, and says so once.
    virtual void write(const std::string& record, const Notify& notify) = 0;
    // Whether records are taken now (opened, and not ended by a failure).
    virtual bool takesRecords() const = 0;
    // Asked before a record while the destination takes none. One that may take records again
    // (a log file whose name could not be made) tries to, not more often than it sees fit;
    // true when it takes records now. The writer counts the records a destination did not take
    // meanwhile, and writes the count to it before the next record it takes.
    virtual bool resume(const Notify& notify) {
        (void)notify;
        return false;
    }
    // Lets go of what it opened; the destination takes no more records.
    virtual void close() = 0;
};

}  // namespace PF
