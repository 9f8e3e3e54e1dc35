/*
 * Keeps the table of uploads by id and moves each task's status under that task's own mutex. The
 * table's cancel moves running to cancel_requested and wakes the upload line; take_cancel turns
 * the request into cancelled, and finish closes the task while telling whether a cancel came
 * first. A task's destructor calls remove, which needs the table's mutex.
 */
#include "core/http_request/upload_task.h"

#include <boost/format.hpp>
#include <boost/thread/locks.hpp>

#include "core/http_request/upload_line.h"
#include "core/util/log.h"

namespace tirov {
namespace http {

std::unique_ptr<upload_task> upload_task_table::add(int timeout) {
    const ptr self = shared_from_this();
    boost::lock_guard<boost::mutex> lock(mutex);
    std::unique_ptr<upload_task> task(new upload_task(next_id, timeout, self));
    tasks[task->id] = task.get();
    ++next_id;
    return task;
}

bool upload_task_table::cancel(int id) {
    // Handled before the table's mutex is taken, because cancel_all locks the same non-recursive
    // mutex.
    if (id < 0) {
        for (int asked : cancel_all())
            TIROV_LOG_INFO(boost::format("task(%1%) canceling") % asked);
        return true;
    }
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        const auto it = tasks.find(id);
        if (it == tasks.end()) {
            TIROV_LOG_ERROR(boost::format("no task(%1%)") % id);
            return false;
        }
        // The task cannot be destroyed meanwhile: its destructor has to pass through remove, which
        // waits for the table's mutex held here.
        boost::lock_guard<boost::mutex> task_lock(it->second->mutex);
        // A second cancel of the same task finds status 2 and is refused.
        if (it->second->status != upload_task::running) {
            TIROV_LOG_ERROR(boost::format("invalid task(%1%) status(%2%)") % id %
                            it->second->status);
            return false;
        }
        it->second->status = upload_task::cancel_requested;
        TIROV_LOG_INFO(boost::format("task(%1%) canceling") % id);
    }
    upload_line::instance().wake();  // a task waiting for its turn ends now
    return true;
}

std::vector<int> upload_task_table::cancel_all() {
    std::vector<int> asked;
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        for (auto& entry : tasks) {
            boost::lock_guard<boost::mutex> task_lock(entry.second->mutex);
            if (entry.second->status != upload_task::running) continue;
            entry.second->status = upload_task::cancel_requested;
            asked.push_back(entry.first);
        }
    }
    if (!asked.empty()) upload_line::instance().wake();
    return asked;
}

bool upload_task::cancel_asked() {
    boost::lock_guard<boost::mutex> lock(mutex);
    return status == cancel_requested;
}

bool upload_task::take_cancel() {
    boost::lock_guard<boost::mutex> lock(mutex);
    // Test and change share one lock, so one request gives true to one caller only.
    if (status != cancel_requested) return false;
    status = cancelled;
    return true;
}

bool upload_task::finish() {
    boost::lock_guard<boost::mutex> lock(mutex);
    // cancel_requested counts too: the request may have come after the last place that calls
    // take_cancel.
    const bool cancel_accepted = status == cancel_requested || status == cancelled;
    status = finished;
    return cancel_accepted;
}

void upload_task_table::remove(const upload_task& task) {
    boost::lock_guard<boost::mutex> lock(mutex);
    const auto it = tasks.find(task.id);
    // The pointer is compared as well as the id, so a task can erase only its own entry.
    if (it != tasks.end() && it->second == &task) tasks.erase(it);
}

}  // namespace http
}  // namespace tirov
