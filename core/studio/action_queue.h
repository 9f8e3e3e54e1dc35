#pragma once

#include <atomic>
#include <boost/shared_ptr.hpp>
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
//
// An action that has the turn but nothing to stop yet, waiting for the device list, is
// "stoppable": a stop launched after it ends it there (it then ends as a stopped action does),
// so the stop need not wait behind a device that does not answer.
//
// The waits wake on the wake signal, which every change here raises. Any thread.
class action_queue {
public:
    typedef boost::shared_ptr<action_queue> ptr;

    // One action's place in the queue.
    class place {
    public:
        // At the end of the queue; `stop` for a stop's place.
        explicit place(const ptr& queue, bool stop = false);
        ~place();  // leaves the queue
        place(const place&) = delete;
        place& operator=(const place&) = delete;

        // Until every action launched earlier has handed its turn on.
        void wait_turn();
        // Hands the turn on, or gives the place up unused. Once only; later calls do nothing.
        void leave();

        // Between these two the action, which has the turn, is stoppable (above).
        // end_stoppable says, once and for all, whether a stop ended it; none does afterwards.
        void begin_stoppable();
        bool end_stoppable();
        // Whether a stop has ended the stoppable action, so far.
        bool stopped() const;
        // A stop's place: whether it ended a stoppable action launched before it.
        bool ended_stoppable() const;

    private:
        friend class action_queue;

        ptr m_queue;
        const bool m_stop;
        // Guarded by the queue's mutex:
        bool m_queued;
        bool m_stoppable;
        bool m_stopped;
        bool m_ended_stoppable;
    };

    action_queue() : m_running(false), m_dropped(false) {}
    action_queue(const action_queue&) = delete;
    action_queue& operator=(const action_queue&) = delete;

    void set_running(bool running);
    bool running() const;
    // The buffer's place in the list is gone (a lower buffer count): no action of it may start a
    // stream any more. Any thread.
    void drop();
    bool dropped() const { return m_dropped; }
    // Until no action runs, or until `give_up` answers true (asked at once and at every raise
    // of the wake signal); whether no action runs.
    bool wait_idle(const std::function<bool()>& give_up);

private:
    // The stoppable action at the turn, if any, is ended by the first stop launched after it;
    // whether one was ended now. m_mutex held.
    bool end_stoppable_locked();

    mutable boost::mutex m_mutex;
    std::list<place*> m_places;  // launch order; the first has the turn
    bool m_running;
    std::atomic<bool> m_dropped;
};

}  // namespace audio
}  // namespace tirov
