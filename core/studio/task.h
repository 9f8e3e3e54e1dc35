#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <map>

namespace tirov {
namespace audio {

struct upload_task;

// The studio's table of running uploads with its lock (the studio's tasks_mutex). Held by
// shared pointer: the studio and every upload in flight share it, so a task can leave the
// table even when the studio has gone away mid-upload.
struct upload_task_table {
    typedef boost::shared_ptr<upload_task_table> ptr;

    boost::mutex mutex;                 // guards tasks and next_id; taken before a task's mutex
    std::map<int, upload_task*> tasks;  // running uploads by id; the uploads own the tasks
    int next_id = 0;                    // the id of the next task; ids are never reused
};

// One upload in flight. The studio makes it and enters it in its table; the upload owns it
// from then on (the HTTP client takes it by std::unique_ptr) and deletes it when the transfer
// is over. Deleting a task takes it out of its table first, so no path leaves a dangling entry.
// Lock order: the HTTP client's upload mutex, then the table's mutex, then the task's mutex;
// the task's mutex is always taken last. Whoever deletes a task holds neither of the last two.
struct upload_task {
    enum status_value {
        running = 1,           // set when the task is made, so an early cancel takes effect
        cancel_requested = 2,  // set by the studio's cancel_upload
        cancelled = 3,         // set by the transfer's progress hook when it finds 2
        finished = 4,          // set by the HTTP client once the transfer is over
    };

    upload_task(int task_id, int timeout_seconds, const upload_task_table::ptr& table)
        : id(task_id), status(running), owner(table), timeout(timeout_seconds) {}

    ~upload_task() {
        if (!owner) return;
        boost::lock_guard<boost::mutex> lock(owner->mutex);
        const auto it = owner->tasks.find(id);
        if (it != owner->tasks.end() && it->second == this) owner->tasks.erase(it);
    }

    upload_task(const upload_task&) = delete;
    upload_task& operator=(const upload_task&) = delete;

    boost::mutex mutex;            // guards status
    const int id;                  // the key in owner's table and the id page script receives
    int status;                    // a status_value
    upload_task_table::ptr owner;  // the table that lists the task; may be null
    int timeout;                   // transfer time-out in seconds; 0 or less means none
};

}  // namespace audio
}  // namespace tirov
