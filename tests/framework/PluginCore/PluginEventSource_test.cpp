/*
 * Checks an event source that holds its observers weakly and passes each event to them in
 * attachment order until one answers true. Recording sinks append a name and an event kind to a
 * shared log, which the tests compare after attaching, sending and detaching. Attaching and
 * detaching send an event too, but only to the sink concerned. Later tests let a sink change the
 * list, or drop the source's last owner, from inside a call, and the last one makes a second
 * thread wait for a running dispatch.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/make_shared.hpp>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PluginCore/PluginEventSource.h"
#include "PluginCore/PluginEvents/AttachedEvent.h"
#include "PluginCore/PluginEvents/GeneralEvents.h"
#include "support/joining_thread.h"
#include "support/wait_until.h"

namespace {

typedef std::vector<std::string> log_t;

// Writes "<name>:<attached|detached|event>" for every call, checks the source, runs an optional
// action and answers as told.
class recording_sink : public PF::PluginEventSink {
public:
    typedef std::function<void(PF::PluginEvent*)> action_t;

    recording_sink(const std::string& name, log_t& log, PF::PluginEventSource* expected,
                   bool answer)
        : m_name(name), m_log(log), m_expected(expected), m_answer(answer) {}

    // The entry is logged before the action runs, so whatever the action causes appears after it
    // in the log. The answer is fixed for the sink's life and is the same for every kind of event.
    bool HandleEvent(PF::PluginEvent* event, PF::PluginEventSource* source) override {
        EXPECT_EQ(source, m_expected) << m_name;
        const char* kind = event->is<PF::AttachedEvent>()   ? "attached"
                           : event->is<PF::DetachedEvent>() ? "detached"
                                                            : "event";
        m_log.push_back(m_name + ":" + kind);
        if (on_event) on_event(event);
        return m_answer;
    }

    action_t on_event;

private:
    const std::string m_name;
    // Held by reference, so the log must outlive the sink.
    log_t& m_log;
    PF::PluginEventSource* const m_expected;
    const bool m_answer;
};

typedef boost::shared_ptr<recording_sink> sink_ptr;

struct event_source : ::testing::Test {
    // The sink is made under a shared pointer because the source needs one to observe it. The
    // caller must keep the result, or the sink is gone at once.
    sink_ptr sink(const std::string& name, bool answer = false) {
        return boost::make_shared<recording_sink>(name, log, &source, answer);
    }
    // The event lives on the stack for the length of the call, so a sink must not keep its
    // address. The result tells whether a sink answered true.
    bool send() {
        PF::ResizedEvent event;
        return source.SendEvent(&event);
    }
    // Swapping empties the shared log, so the next comparison sees only what happened since.
    log_t take_log() {
        log_t out;
        out.swap(log);
        return out;
    }

    log_t log;
    PF::PluginEventSource source;
};

// Both sinks answer true, which would end a send, yet B still gets its own notice. A is not told
// about B.
TEST_F(event_source, attaching_notifies_the_new_sink_only_and_ignores_its_answer) {
    const sink_ptr a = sink("A", true), b = sink("B", true);
    source.AttachObserver(a);
    source.AttachObserver(b);
    EXPECT_EQ(take_log(), (log_t{"A:attached", "B:attached"}));
}

TEST_F(event_source, sends_in_attachment_order_until_a_sink_answers_true) {
    EXPECT_FALSE(send());  // no observers

    const sink_ptr a = sink("A"), b = sink("B", true), c = sink("C");
    source.AttachObserver(a);
    source.AttachObserver(b);
    source.AttachObserver(c);
    // Throws away the attachment entries, so that the next check holds only the send.
    take_log();
    EXPECT_TRUE(send());
    EXPECT_EQ(take_log(), (log_t{"A:event", "B:event"}));

    source.DetachObserver(b);
    take_log();
    EXPECT_FALSE(send());  // nobody handles it
    EXPECT_EQ(take_log(), (log_t{"A:event", "C:event"}));
}

// The list keeps duplicates: each attachment brings one more notice and one more delivery per
// send. A single detach removes both entries and notifies once for each.
TEST_F(event_source, a_sink_attached_twice_stands_twice_and_leaves_twice) {
    const sink_ptr a = sink("A"), other = sink("other");
    source.AttachObserver(a);
    source.AttachObserver(a);
    EXPECT_FALSE(send());
    source.DetachObserver(other);  // not attached: nothing is sent
    EXPECT_EQ(take_log(), (log_t{"A:attached", "A:attached", "A:event", "A:event"}));

    source.DetachObserver(a);
    EXPECT_FALSE(send());
    EXPECT_EQ(take_log(), (log_t{"A:detached", "A:detached"}));
}

TEST_F(event_source, a_sink_that_has_gone_is_skipped_and_never_kept_alive) {
    sink_ptr a = sink("A");
    const sink_ptr b = sink("B");
    const boost::weak_ptr<recording_sink> watch = a;
    source.AttachObserver(a);
    source.AttachObserver(b);
    a.reset();
    EXPECT_TRUE(watch.expired());  // the source holds its observers weakly
    take_log();

    EXPECT_FALSE(send());
    // After this no observer is left, so the send that follows adds nothing to the log.
    source.DetachObserver(b);  // drops the gone entry too
    EXPECT_FALSE(send());
    EXPECT_EQ(take_log(), (log_t{"B:event", "B:detached"}));
}

TEST_F(event_source, raw_pointer_forms_need_a_sink_owned_by_a_shared_pointer) {
    const sink_ptr owned = sink("owned");
    source.AttachObserver(owned.get());
    source.DetachObserver(owned.get());
    EXPECT_EQ(take_log(), (log_t{"owned:attached", "owned:detached"}));

    // A sink on the stack has no shared owner to derive a weak reference from, so both raw forms
    // throw. Null is refused with a different exception.
    recording_sink unowned("unowned", log, &source, true);
    EXPECT_THROW(source.AttachObserver(&unowned), boost::bad_weak_ptr);
    EXPECT_THROW(source.DetachObserver(&unowned), boost::bad_weak_ptr);
    EXPECT_THROW(source.AttachObserver(static_cast<PF::PluginEventSink*>(nullptr)),
                 std::invalid_argument);
    EXPECT_THROW(source.AttachObserver(PF::PluginEventSinkPtr()), std::invalid_argument);
    EXPECT_FALSE(send());
    // The refused attachments left no entry behind and notified nobody.
    EXPECT_TRUE(take_log().empty());
}

TEST_F(event_source, changes_made_by_a_sink_during_a_send_count_from_the_next_send) {
    const sink_ptr a = sink("A"), b = sink("B"), c = sink("C");
    source.AttachObserver(a);
    source.AttachObserver(b);
    bool done = false;
    // Runs inside the first send. The send goes on with the list as it stood at its start, so B
    // still receives the event after its detached notice, and C, though already attached, does
    // not.
    a->on_event = [&](PF::PluginEvent* event) {
        // Without the flag, the second send would attach C once more and its log would no longer
        // match.
        if (done || !event->is<PF::ResizedEvent>()) return;
        done = true;
        source.AttachObserver(c);  // the same thread takes the source's lock again
        source.DetachObserver(b);
    };
    take_log();

    EXPECT_FALSE(send());
    EXPECT_EQ(take_log(), (log_t{"A:event", "C:attached", "B:detached", "B:event"}));
    EXPECT_FALSE(send());
    EXPECT_EQ(take_log(), (log_t{"A:event", "C:event"}));
}

// A source that says when it is destroyed.
class watched_source : public PF::PluginEventSource {
public:
    explicit watched_source(bool& destroyed) : m_destroyed(destroyed) {}
    ~watched_source() override { m_destroyed = true; }

private:
    bool& m_destroyed;
};

// Both ways into a sink are tried, a send and a detach, since each must keep the source alive
// until its own call returns.
TEST(event_source_lifetime, a_sink_may_let_go_of_the_source_that_is_calling_it) {
    log_t log;
    for (const bool on_detach : {false, true}) {
        bool destroyed = false;
        PF::PluginEventSourcePtr owner = boost::make_shared<watched_source>(destroyed);
        // The sink's action empties the owner, so the calls below go through a plain pointer taken
        // beforehand.
        PF::PluginEventSource* const source = owner.get();
        const sink_ptr a = boost::make_shared<recording_sink>("A", log, source, false);
        const sink_ptr b = boost::make_shared<recording_sink>("B", log, source, false);
        source->AttachObserver(a);
        source->AttachObserver(b);
        a->on_event = [&](PF::PluginEvent* event) {
            // The attached notice arrives before the action is set; the check keeps the owner from
            // being dropped by such an event in any case.
            if (event->is<PF::AttachedEvent>()) return;
            owner.reset();  // the last owner goes while the source is still sending
            EXPECT_FALSE(destroyed);
        };
        log.clear();
        if (on_detach) {
            source->DetachObserver(a);
            EXPECT_EQ(log, (log_t{"A:detached"}));
        } else {
            PF::ResizedEvent event;
            EXPECT_FALSE(source->SendEvent(&event));
            // B is still reached after A dropped the last owner, so the send completes on a source
            // that nobody outside holds.
            EXPECT_EQ(log, (log_t{"A:event", "B:event"}));
        }
        EXPECT_TRUE(destroyed) << on_detach;  // freed once the call has let go of its lock
    }
}

TEST(event_source_threads, another_thread_waits_until_the_running_dispatch_ends) {
    log_t log;
    PF::PluginEventSource source;
    const sink_ptr a = boost::make_shared<recording_sink>("A", log, &source, false);
    const sink_ptr b = boost::make_shared<recording_sink>("B", log, &source, false);
    source.AttachObserver(a);

    // Atomic because the test thread and the two others share them without a lock of their own.
    std::atomic<bool> in_dispatch(false), release(false), attached(false);
    // Holds the dispatch open inside the sink until release is set, which keeps the source's lock
    // taken on the sender thread.
    a->on_event = [&](PF::PluginEvent* event) {
        if (!event->is<PF::ResizedEvent>()) return;
        in_dispatch = true;
        while (!release) std::this_thread::yield();
    };
    // The second function ends the spin in the sink. Without it, joining the sender after a failed
    // assertion below would wait forever.
    tirov_test::joining_thread sender(
        [&] {
            PF::ResizedEvent event;
            source.SendEvent(&event);
        },
        [&] { release = true; });
    // The attacher may start only once the dispatch is running, or it could take the lock first
    // and prove nothing.
    ASSERT_TRUE(tirov_test::wait_until([&] { return in_dispatch.load(); }));
    std::thread attacher([&] {
        source.AttachObserver(b);
        attached = true;
    });
    // Expected to time out, so a passing run spends the whole 100 ms here.
    EXPECT_FALSE(tirov_test::wait_until([&] { return attached.load(); },
                                        boost::chrono::milliseconds(100)));
    release = true;
    sender.join();
    attacher.join();
    // The plain vector is read only after both joins, and B's notice must come after A's event
    // because the attacher had to wait.
    EXPECT_EQ(log, (log_t{"A:attached", "A:event", "B:attached"}));
}

}  // namespace
