/*
 * Keeps the actions on one buffer in a list of places, where the first has the turn, and ends a
 * waiting action when a stop stands behind it. A place joins the list when constructed and is
 * taken out by leave(), which its destructor also calls. One mutex per queue guards the list and
 * the flags of its places. Waiting threads sleep in wake_signal and test their condition again
 * when it is raised, after the mutex has been released.
 */
#include "core/studio/action_queue.h"

#include <algorithm>
#include <boost/thread/locks.hpp>

#include "core/studio/wake_signal.h"

namespace tirov {
namespace audio {

action_queue::place::place(const ptr& queue, bool stop)
    : m_queue(queue),
      m_stop(stop),
      m_queued(true),
      m_stoppable(false),
      m_stopped(false),
      m_ended_stoppable(false) {
    bool ended = false;
    {
        boost::lock_guard<boost::mutex> lock(m_queue->m_mutex);
        // The list holds the bare address, so the place must stay where it is until leave()
        // removes it.
        m_queue->m_places.push_back(this);
        if (m_stop) ended = m_queue->end_stoppable_locked();
    }
    if (ended) wake_signal::raise();  // the stoppable action is waiting: it ends now
}

action_queue::place::~place() {
    leave();
}

void action_queue::place::wait_turn() {
    wake_signal::wait([this] {
        boost::lock_guard<boost::mutex> lock(m_queue->m_mutex);
        // A place that has already left returns at once; testing m_queued first also ensures that
        // the list is not empty when front() is called.
        return !m_queued || m_queue->m_places.front() == this;
    });
}

void action_queue::place::leave() {
    {
        boost::lock_guard<boost::mutex> lock(m_queue->m_mutex);
        if (!m_queued) return;
        m_queued = false;
        m_stoppable = false;
        m_queue->m_places.remove(this);
    }
    wake_signal::raise();
}

void action_queue::place::begin_stoppable() {
    boost::lock_guard<boost::mutex> lock(m_queue->m_mutex);
    if (!m_queued || m_queue->m_places.front() != this) return;  // only with the turn
    m_stoppable = true;
    m_queue->end_stoppable_locked();  // a stop already launched after it ends it at once
}

// Clearing the flag and reading the result under one lock makes the answer final, since
// end_stoppable_locked passes over a place that is not stoppable.
bool action_queue::place::end_stoppable() {
    boost::lock_guard<boost::mutex> lock(m_queue->m_mutex);
    m_stoppable = false;
    return m_stopped;
}

bool action_queue::place::stopped() const {
    boost::lock_guard<boost::mutex> lock(m_queue->m_mutex);
    return m_stopped;
}

bool action_queue::place::ended_stoppable() const {
    boost::lock_guard<boost::mutex> lock(m_queue->m_mutex);
    return m_ended_stoppable;
}

// With the places A (stoppable), R, S1, S2, where S1 and S2 are stops, A is marked stopped and S1
// is credited with it. A later call finds A already stopped and changes nothing, so S2 gets no
// credit.
bool action_queue::end_stoppable_locked() {
    if (m_places.empty()) return false;
    place* const first = m_places.front();
    if (!first->m_stoppable || first->m_stopped) return false;
    const auto stop = std::find_if(std::next(m_places.begin()), m_places.end(),
                                   [](const place* p) { return p->m_stop; });
    if (stop == m_places.end()) return false;
    first->m_stopped = true;
    (*stop)->m_ended_stoppable = true;
    return true;
}

void action_queue::set_running(bool running) {
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        m_running = running;
    }
    wake_signal::raise();
}

bool action_queue::running() const {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return m_running;
}

// The flag is atomic and needs no mutex; the raise makes waiting threads whose condition reads it
// look again.
void action_queue::drop() {
    m_dropped = true;
    wake_signal::raise();
}

bool action_queue::wait_idle(const std::function<bool()>& give_up) {
    wake_signal::wait([this, &give_up] { return !running() || give_up(); });
    // Asked anew after the wait, so the result is true if the action finished just as give_up
    // ended the waiting.
    return !running();
}

}  // namespace audio
}  // namespace tirov
