#pragma once

#include <boost/chrono/system_clocks.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <map>
#include <memory>
#include <vector>

namespace tirov {
namespace http {

class upload_task;

// One studio's table of the uploads in flight, with its lock. Held by shared pointer: the
// studio and every upload in flight share it, so a task can leave the table even when the
// studio has gone away mid-upload. Any thread may call. Lock order: the table's mutex before a
// task's; the upload line's mutex (upload_line) before a task's; the table's and the line's
// are never held together: a cancel wakes the line after releasing the table's and the task's.
class upload_task_table : public boost::enable_shared_from_this<upload_task_table> {
public:
    typedef boost::shared_ptr<upload_task_table> ptr;

    // A new running task with the next id (ids are never given twice), listed in the table.
    // The caller owns it; deleting it takes it out of the table. The table must be held by a
    // shared pointer.
    std::unique_ptr<upload_task> add(int timeout);
    // Asks the running task `id` to cancel, logged "task(<id>) canceling"; one waiting for its
    // turn to send ends at once. True means the upload ends with the cancelled outcome
    // (upload_task::finish). False, logged at error level, for an id not in the table
    // ("no task(<id>)") or a task that is not running ("invalid task(<id>) status(<status>)"),
    // which is left as it is. A negative id asks every running task, logging each, and gives
    // true.
    bool cancel(int id);
    // Asks every running task to cancel, in ascending id order, and gives their ids. Logs
    // nothing.
    std::vector<int> cancel_all();
    // Takes the task out of the table when the table lists it.
    void remove(const upload_task& task);

    boost::mutex mutex;                 // guards tasks and next_id; taken before a task's mutex
    std::map<int, upload_task*> tasks;  // the uploads in flight by id; the uploads own the tasks
    int next_id = 0;                    // the id of the next task
};

// One upload in flight. The studio makes it and enters it in its table; the upload owns it
// from then on (the HTTP client takes it by std::unique_ptr) and deletes it when the transfer
// is over. Deleting a task takes it out of its table first, so no path leaves a dangling entry.
// Whoever deletes a task holds neither the table's mutex nor the task's.
class upload_task {
public:
    typedef boost::chrono::steady_clock clock;

    enum status_value {
        running = 1,           // set when the task is made, so an early cancel takes effect
        cancel_requested = 2,  // set by the table's cancel
        cancelled = 3,         // set where the cancel is found: the transfer's progress hook or
                               // the wait for the turn to send
        finished = 4,          // set by finish(), when the HTTP client decides the outcome
    };

    // The time-out runs from here: the task is made when the page asks for the upload.
    upload_task(int task_id, int timeout_seconds, const upload_task_table::ptr& table)
        : id(task_id),
          status(running),
          owner(table),
          timeout(timeout_seconds),
          deadline(timeout_seconds > 0 ? clock::now() + boost::chrono::seconds(timeout_seconds)
                                       : clock::time_point::max()) {}
    ~upload_task() {
        if (owner) owner->remove(*this);
    }
    upload_task(const upload_task&) = delete;
    upload_task& operator=(const upload_task&) = delete;

    boost::mutex mutex;            // guards status
    const int id;                  // the key in owner's table and the id page script receives
    int status;                    // a status_value
    upload_task_table::ptr owner;  // the table that lists the task; may be null
    int timeout;                   // time-out in seconds; 0 or less means none
    // When the time-out ends: the upload's outcome comes by then, its wait for the turn to send
    // included. time_point::max() without a time-out.
    const clock::time_point deadline;

    bool has_deadline() const { return deadline != clock::time_point::max(); }

    // Whether the page asked the task to cancel and nothing has acted on it yet. Any thread.
    bool cancel_asked();
    // Acts on a cancel the page asked for, where it is found (the transfer's progress hook, the
    // wait for the turn to send): marks the task cancelled and answers true; false, with the
    // task left as it is, when none was asked.
    bool take_cancel();

    // Decides the outcome, once the transfer is over or will not happen: marks the task finished
    // and answers whether a cancel was accepted before, in which case the outcome is the
    // cancelled one whatever the transfer did. The table's cancel accepts under the same lock,
    // so a cancel answers true exactly when the upload ends cancelled, also one that came after
    // the transfer's last progress check. The HTTP client's thread calls it.
    bool finish();
};

}  // namespace http
}  // namespace tirov
