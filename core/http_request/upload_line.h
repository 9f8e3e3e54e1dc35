#pragma once

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <cstddef>
#include <list>

namespace tirov {
namespace http {

class upload_task;

// The line of uploads waiting to send: one transfer at a time in the whole process, in the order
// the uploads joined. A waiting upload leaves the line without sending as soon as its task is
// cancelled, its deadline passes or the line is closed. Any thread may call. The line's mutex is
// taken before a task's (a waiter reads its task's status) and never while a task's or a table's
// mutex is held: a cancel wakes the line after releasing those.
class upload_line {
public:
    enum outcome {
        granted,    // the turn: send now, and leave the line when the transfer is over
        cancelled,  // the task's cancel was asked for; its status is now `cancelled`
        timed_out,  // the task's deadline passed
        closed,     // the line is closed
    };

    // One upload's place, from joining the line to the end of its transfer.
    class place {
    public:
        explicit place(upload_line& line);  // at the end of the line
        ~place();                           // leaves the line: the next upload gets the turn
        place(const place&) = delete;
        place& operator=(const place&) = delete;

        // Blocks the calling worker thread until this place has the turn, or ends the wait
        // (leaving the line) when `task` is cancelled, its deadline passes or the line is
        // closed. `task` may be null: then only the turn or a closed line ends the wait.
        outcome wait(upload_task* task);

    private:
        upload_line& m_line;
        bool m_queued;  // guarded by the line's mutex
    };

    // The process-wide line.
    static upload_line& instance();

    // A task's status changed: the waiters look at theirs again.
    void wake();
    // Module shut-down: every waiting upload leaves the line with `closed`, and so does every one
    // that waits until open(). The transfer that holds the turn is left alone.
    void close();
    void open();
    bool is_closed() const;
    // How many uploads are in the line, the one holding the turn included: an upload is counted
    // from the moment it joins until its transfer is over or it gives up its place.
    std::size_t length() const;

    upload_line(const upload_line&) = delete;
    upload_line& operator=(const upload_line&) = delete;

private:
    upload_line() = default;

    mutable boost::mutex m_mutex;
    boost::condition_variable m_changed;
    std::list<const place*> m_places;  // joining order; the first has the turn
    bool m_closed = false;
};

}  // namespace http
}  // namespace tirov
