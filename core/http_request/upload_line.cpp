/*
 * Makes blocked worker threads take turns in the order of a shared list. Constructing a place
 * appends it, wait blocks until it reaches the front or has to give up, and the destructor removes
 * it, which passes the turn on. One mutex guards the list, the closed flag and the places' queued
 * flags.
 */
#include "core/http_request/upload_line.h"

#include <boost/thread/locks.hpp>

#include "core/http_request/upload_task.h"
#include "loader/module_static.h"

namespace tirov {
namespace http {

upload_line& upload_line::instance() {
    // A worker a shut-down gave up on may still leave the line while the process exits.
    static platform::module_static<upload_line> line(new upload_line);
    return *line;
}

upload_line::place::place(upload_line& line) : m_line(line), m_queued(true) {
    boost::lock_guard<boost::mutex> lock(m_line.m_mutex);
    m_line.m_places.push_back(this);
}

upload_line::place::~place() {
    boost::lock_guard<boost::mutex> lock(m_line.m_mutex);
    if (!m_queued) return;
    m_queued = false;
    m_line.m_places.remove(this);
    // All waiters share one condition variable; waking just one could pick a place that is not at
    // the front and leave the new front asleep.
    m_line.m_changed.notify_all();
}

upload_line::outcome upload_line::place::wait(upload_task* task) {
    boost::unique_lock<boost::mutex> lock(m_line.m_mutex);
    if (!m_queued) return closed;  // a second wait after giving up
    outcome ended = granted;
    for (;;) {
        // The reasons to give up are tested before the turn, so a front place whose task was
        // cancelled does not send.
        if (m_line.m_closed) {
            ended = closed;
            break;
        }
        if (task && task->take_cancel()) {
            ended = cancelled;
            break;
        }
        if (task && task->has_deadline() && upload_task::clock::now() >= task->deadline) {
            ended = timed_out;
            break;
        }
        // m_queued stays true here, so the place keeps the front until its destructor runs.
        if (m_line.m_places.front() == this) return granted;
        if (task && task->has_deadline())
            m_line.m_changed.wait_until(lock, task->deadline);
        else
            m_line.m_changed.wait(lock);
    }
    // Given up: the line goes on without this place at once.
    m_queued = false;
    m_line.m_places.remove(this);
    m_line.m_changed.notify_all();
    return ended;
}

void upload_line::wake() {
    // A waiter holds this mutex from its status check until it sleeps, so the notification cannot
    // fall between the two.
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_changed.notify_all();
}

void upload_line::close() {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

void upload_line::open() {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_closed = false;
}

bool upload_line::is_closed() const {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return m_closed;
}

std::size_t upload_line::length() const {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return m_places.size();
}

}  // namespace http
}  // namespace tirov
