/*
 * Checks a process-wide queue that takes callbacks for registered instances from any thread and
 * runs them later on the main thread. The fixture registers two addresses; most tests schedule
 * callbacks that append their names to a list, run the loop until nothing is pending, and compare
 * the list with the expected order. The queue outlives each test and so does its request count, so
 * tests read the count first and check only the difference. An instance must be registered before
 * its calls count, and callback data must stay alive until the drain ends.
 */
#include "PluginCore/Mac/OneShotManager.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ScriptingCore/AsyncCallManager.h"
#include "runloop/run_loop.h"
#include "support/command.h"
#include "support/log_capture.h"

namespace {

using PF::OneShotManager;
using tirov::platform::run_loop;
using namespace std::chrono_literals;

// Bounds each wait, so a callback that is lost fails the test instead of hanging it.
const std::chrono::milliseconds limit = 10s;

// Instance handles: addresses in ascending order.
char instances[4];
void* const low = &instances[0];
void* const high = &instances[1];
// A distinct address that SetUp leaves out, so the queue has no entry for it.
void* const never_registered = &instances[2];

// One callback: its name, and the list that running it appends the name to (main thread only).
struct named {
    std::string name;
    std::vector<std::string>* ran;
};
// The queue carries a plain function and an untyped pointer, so the data must be a live named
// object when this runs.
void run_named(void* data) {
    const named* n = static_cast<const named*>(data);
    n->ran->push_back(n->name);
}

// Each test registers what it uses; the queue is the process's one and outlives every test.
class one_shot_manager : public ::testing::Test {
protected:
    void SetUp() override {
        queue.npp_register(low);
        queue.npp_register(high);
    }
    // Unregistering discards what is still queued, so a test that stopped early leaves no callback
    // pointing at its dead locals. One test has already unregistered high by now, so doing it
    // again must be harmless.
    void TearDown() override {
        queue.npp_unregister(low);
        queue.npp_unregister(high);
        EXPECT_EQ(queue.pendingCount(), 0);
    }

    // Runs the loop until everything queued has run.
    bool drain() {
        // False means the limit passed with calls still pending, which is why callers assert the
        // result before they look at the list.
        return run_loop::run_until([&] { return queue.pendingCount() == 0; }, limit);
    }
    void schedule(void* instance, named& n) {
        queue.npp_scheduleAsyncCallback(instance, &run_named, &n);
    }

    OneShotManager& queue = OneShotManager::getInstance();
    std::vector<std::string> ran;
};

TEST_F(one_shot_manager, a_burst_costs_one_request_and_runs_later_in_queued_order) {
    named a{"a", &ran}, b{"b", &ran}, c{"c", &ran};
    // Three calls raise this count by one: the first asks for a drain, and the other two find that
    // request outstanding.
    const auto requests = queue.performRequests();
    schedule(low, a);
    schedule(low, b);
    schedule(low, c);
    EXPECT_TRUE(ran.empty());  // never inside the call, on the main thread neither
    EXPECT_EQ(queue.pendingCount(), 3);
    EXPECT_EQ(queue.performRequests(), requests + 1);

    ASSERT_TRUE(drain());
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(one_shot_manager, a_call_for_an_instance_without_a_queue_is_dropped) {
    named dropped{"dropped", &ran}, later{"later", &ran};
    const auto requests = queue.performRequests();
    schedule(never_registered, dropped);
    // SetUp registered high, so this covers an instance that had a queue and lost it, beside one
    // that never had any.
    queue.npp_unregister(high);
    schedule(high, dropped);
    EXPECT_EQ(queue.pendingCount(), 0);
    EXPECT_EQ(queue.performRequests(), requests);

    // A call that does run gives the loop a drain in which a wrongly kept callback would show up
    // in the list.
    schedule(low, later);
    ASSERT_TRUE(drain());
    EXPECT_EQ(ran, (std::vector<std::string>{"later"}));
}

// The address decides between instances, not the time of the call: h1, l1, h2, l2 go in and l1,
// l2, h1, h2 come out.
TEST_F(one_shot_manager, the_lower_instance_is_served_first_each_in_its_own_order) {
    named h1{"h1", &ran}, l1{"l1", &ran}, h2{"h2", &ran}, l2{"l2", &ran};
    schedule(high, h1);
    schedule(low, l1);
    schedule(high, h2);
    schedule(low, l2);
    ASSERT_TRUE(drain());
    EXPECT_EQ(ran, (std::vector<std::string>{"l1", "l2", "h1", "h2"}));
}

TEST_F(one_shot_manager, a_callback_queued_by_a_callback_runs_in_the_same_drain) {
    named second{"second", &ran}, third{"third", &ran}, queued_inside{"inside", &ran};
    // The static member serves as the plain function the queue needs, and the object passed as
    // data carries what a capturing lambda would hold.
    struct chain {
        named* inside;
        std::vector<std::string>* ran;
        static void run(void* data) {
            chain* c = static_cast<chain*>(data);
            c->ran->push_back("first");
            OneShotManager::getInstance().npp_scheduleAsyncCallback(low, &run_named, c->inside);
        }
    } first{&queued_inside, &ran};
    const auto requests = queue.performRequests();
    queue.npp_scheduleAsyncCallback(low, &chain::run, &first);
    schedule(low, second);
    schedule(low, third);
    ASSERT_TRUE(drain());
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third", "inside"}));
    // The call made from inside the first callback joins the drain in progress, so the whole chain
    // costs one request.
    EXPECT_EQ(queue.performRequests(), requests + 1);
}

TEST_F(one_shot_manager, unregistering_discards_the_queue_and_the_next_call_asks_again) {
    named discarded{"discarded", &ran}, other{"other", &ran};
    // The first call for high adds one request and the second none. Unregistering empties the
    // queue, so the call for low adds another, two in all.
    const auto requests = queue.performRequests();
    schedule(high, discarded);
    schedule(high, discarded);
    EXPECT_EQ(queue.pendingCount(), 2);
    queue.npp_unregister(high);
    EXPECT_EQ(queue.pendingCount(), 0);

    // Nothing is pending again, so this call needs a request of its own to be sure to run.
    schedule(low, other);
    EXPECT_EQ(queue.performRequests(), requests + 2);
    ASSERT_TRUE(drain());
    EXPECT_EQ(ran, (std::vector<std::string>{"other"}));
}

TEST_F(one_shot_manager, registering_twice_keeps_the_queue) {
    named kept{"kept", &ran};
    schedule(low, kept);
    // A second registration that started a fresh queue would lose the call already waiting, and
    // the count would fall to 0.
    queue.npp_register(low);
    EXPECT_EQ(queue.pendingCount(), 1);
    ASSERT_TRUE(drain());
    EXPECT_EQ(ran, (std::vector<std::string>{"kept"}));
}

TEST_F(one_shot_manager, the_drain_logs_a_callback_that_throws_and_runs_the_next) {
    tirov_test::log_capture log;
    named before{"before", &ran}, after{"after", &ran};
    schedule(low, before);
    queue.npp_scheduleAsyncCallback(
        low, [](void*) { throw std::runtime_error("callback failed on purpose"); }, nullptr);
    // An int is not a std::exception and has no message, so it must be caught separately and
    // logged as unknown.
    queue.npp_scheduleAsyncCallback(
        low, [](void*) { throw 7; }, nullptr);
    // Placed on the other instance, so the failures on low are shown not to stop the queue served
    // after it.
    schedule(high, after);
    ASSERT_TRUE(drain());

    EXPECT_EQ(ran, (std::vector<std::string>{"before", "after"}));
    const std::string text = log.text();
    EXPECT_NE(text.find("Main-thread callback failed: callback failed on purpose"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Main-thread callback failed: Unknown exception"), std::string::npos)
        << text;
}

TEST_F(one_shot_manager, calls_from_many_threads_all_run_on_the_main_thread_in_each_threads_order) {
    const int threads = 8, per_thread = 1000;
    const std::thread::id main_thread = std::this_thread::get_id();
    struct tagged {
        int thread, index;
        std::vector<std::vector<int>>* ran;
        const std::thread::id* main_thread;
        bool* off_main;
    };
    // Needs no lock as long as the callbacks stay on the main thread, which also reads the sizes
    // below.
    std::vector<std::vector<int>> by_thread(threads);
    bool off_main = false;
    std::vector<std::vector<tagged>> calls(threads);
    // All records are built before a worker starts, because a later push_back could move them and
    // leave queued pointers dangling.
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < per_thread; ++i)
            calls[t].push_back({t, i, &by_thread, &main_thread, &off_main});
    auto run = [](void* data) {
        tagged* c = static_cast<tagged*>(data);
        if (std::this_thread::get_id() != *c->main_thread) *c->off_main = true;
        (*c->ran)[c->thread].push_back(c->index);
    };

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (tagged& c : calls[t])  // both instances, so both queues fill and drain
                queue.npp_scheduleAsyncCallback(t % 2 ? high : low, run, &c);
        });
    // Counts callbacks that have run, not calls queued: the queue can be empty for a moment while
    // workers are still adding, so a pending count of 0 would not mean the end.
    auto delivered = [&] {
        size_t n = 0;
        for (const auto& list : by_thread) n += list.size();
        return n;
    };
    const bool finished = run_loop::run_until(
        [&] { return delivered() == static_cast<size_t>(threads * per_thread); }, limit);
    // Joining comes before the assertion, since a failed ASSERT returns at once and destroying a
    // joinable std::thread ends the process.
    for (auto& w : workers) w.join();  // they have queued everything by now

    ASSERT_TRUE(finished) << delivered();
    EXPECT_FALSE(off_main);
    // Each thread's list must read 0 to 999. How the threads interleave is left open, so no order
    // between lists is checked.
    std::vector<int> in_order(per_thread);
    for (int i = 0; i < per_thread; ++i) in_order[i] = i;
    for (int t = 0; t < threads; ++t) EXPECT_EQ(by_thread[t], in_order) << "thread " << t;
}

// The call manager's calls delivered through the queue, as the browser host hands them over.
TEST_F(one_shot_manager, a_delivered_call_that_throws_is_logged_and_dropped) {
    tirov_test::log_capture log;
    const auto manager = boost::make_shared<PF::AsyncCallManager>();
    // Returns true to tell the manager that the call was handed over; the queue then runs it
    // later.
    const auto through_queue = [](PF::AsyncCallManager::Function function, void* data) {
        OneShotManager::getInstance().npp_scheduleAsyncCallback(low, function, data);
        return true;
    };
    named after{"after", &ran};
    EXPECT_TRUE(manager->scheduleCall([](void*) { throw std::runtime_error("page call failed"); },
                                      nullptr, through_queue));
    // Scheduled after the throwing call on the same instance, so its name in the list shows that
    // the failure did not end the drain.
    EXPECT_TRUE(manager->scheduleCall(&run_named, &after, through_queue));
    ASSERT_TRUE(drain());
    manager->shutdown();  // nothing left to run: the throwing call is not run again

    EXPECT_EQ(ran, (std::vector<std::string>{"after"}));
    EXPECT_NE(log.text().find("Main-thread callback failed: page call failed"), std::string::npos);
}

// Behaviour at exit can be seen only from outside, so a separate program is run and its output
// compared in full: two calls still pending at exit, none once unregistered.
TEST(one_shot_manager_lifetime, the_queue_is_never_destroyed_and_serves_at_exit) {
    const tirov_test::command_result probe = tirov_test::run_command(ONE_SHOT_EXIT_PROBE);
    EXPECT_EQ(probe.exit_code, 0) << probe.output;
    EXPECT_EQ(probe.output, "at exit: 2 pending, 0 after unregistering\n");
}

}  // namespace
