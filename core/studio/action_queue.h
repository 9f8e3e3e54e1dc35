#pragma once

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <functional>
#include <list>

namespace tirov {
namespace audio {

// The order of the actions (record, play back, stop) on one audio buffer; it lives with the
// buffer's place in the studio's state (studio_state::actions_of). An action takes its
// place when it is launched, on the launching thread, so actions take effect in the order of
// the calls that launched them, whichever worker thread runs first. One action has the turn
// at a time; a recording or playback hands it on once its stream has started (so that the next
// action can stop it), a stop once the stopped action is over.
//
// The action whose stream is open is "running" until it has finished completely (buffer idle,
// trimmed, reported): the next recording or playback waits for that, so a superseded action
// never touches the next one.
class action_queue {
public:
    typedef boost::shared_ptr<action_queue> ptr;

    // One action's place in the queue.
    class place {
    public:
        explicit place(const ptr& queue);  // at the end of the queue
        ~place();                          // leaves the queue
        place(const place&) = delete;
        place& operator=(const place&) = delete;

        // Until every action launched earlier has handed its turn on.
        void wait_turn();
        // Hands the turn on, or gives the place up unused. Once only; later calls do nothing.
        void leave();

    private:
        ptr m_queue;
        bool m_queued;
    };

    action_queue() : m_running(false), m_dropped(false) {}
    action_queue(const action_queue&) = delete;
    action_queue& operator=(const action_queue&) = delete;

    void set_running(bool running);
    // The buffer's place in the list is gone (a lower buffer count): no action of it may start a
    // stream any more. Any thread.
    void drop() { m_dropped = true; }
    bool dropped() const { return m_dropped; }
    // Until no action runs, or until `keep_waiting`, called every 50 ms while one runs (it may
    // log), answers false; whether no action runs.
    bool wait_idle(const std::function<bool()>& keep_waiting);

private:
    boost::mutex m_mutex;
    boost::condition_variable m_changed;
    std::list<const place*> m_places;  // launch order; the first has the turn
    bool m_running;
    std::atomic<bool> m_dropped;
};

}  // namespace audio
}  // namespace tirov
