#include "ScriptingCore/AsyncCallManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/thread/mutex.hpp>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runloop/run_loop.h"
#include "support/joining_thread.h"
#include "support/log_capture.h"

namespace {

using PF::_asyncCallData;
using PF::AsyncCallManager;
using tirov::platform::run_loop;
using namespace std::chrono_literals;

typedef boost::shared_ptr<AsyncCallManager> manager_ptr;

const std::chrono::milliseconds limit = 10s;

// One scheduled call: its number, and the list that each run appends the number to.
struct call {
    int number;
    std::vector<int>* ran;
};
void run_call(void* data) {
    const call* c = static_cast<const call*>(data);
    c->ran->push_back(c->number);
}
void throw_runtime_error(void*) {
    throw std::runtime_error("call failed on purpose");
}
void throw_int(void*) {
    throw 7;
}

// A browser that delivers on the main thread's run loop.
bool deliver_on_loop(AsyncCallManager::Function function, void* data) {
    run_loop::post([function, data] { function(data); });
    return true;
}

// A browser that takes the calls and delivers them only when the test says so.
class holding_browser {
public:
    AsyncCallManager::Scheduler scheduler() {
        return [this](AsyncCallManager::Function function, void* data) {
            boost::mutex::scoped_lock lock(m_mutex);
            EXPECT_EQ(function, &PF::asyncCallWrapper);
            m_held.push_back(static_cast<_asyncCallData*>(data));
            return true;
        };
    }
    std::vector<_asyncCallData*> held() {
        boost::mutex::scoped_lock lock(m_mutex);
        return m_held;
    }
    void deliver_all() {
        for (_asyncCallData* record : held()) PF::asyncCallWrapper(record);
    }

private:
    boost::mutex m_mutex;
    std::vector<_asyncCallData*> m_held;
};

TEST(AsyncCallManager, call_ids_start_at_two) {
    const manager_ptr manager = boost::make_shared<AsyncCallManager>();
    _asyncCallData* first = manager->makeCallback(&run_call, nullptr);
    _asyncCallData* second = manager->makeCallback(&run_call, nullptr);
    EXPECT_EQ(first->m_callId, 2u);
    EXPECT_EQ(second->m_callId, 3u);
    EXPECT_FALSE(first->m_called);
    manager->remove(first);
    manager->remove(second);
}

TEST(AsyncCallManager, a_manager_no_shared_pointer_owns_makes_no_record) {
    AsyncCallManager manager;
    EXPECT_THROW(manager.makeCallback(&run_call, nullptr), boost::bad_weak_ptr);
}

TEST(AsyncCallManager, delivered_calls_run_once_on_the_main_thread) {
    const manager_ptr manager = boost::make_shared<AsyncCallManager>();
    std::vector<int> ran;
    call calls[] = {{1, &ran}, {2, &ran}, {3, &ran}};
    for (call& c : calls) EXPECT_TRUE(manager->scheduleCall(&run_call, &c, &deliver_on_loop));
    EXPECT_TRUE(ran.empty());

    EXPECT_TRUE(run_loop::run_until([&] { return ran.size() == 3; }, limit));
    manager->shutdown();  // nothing is pending any more
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(AsyncCallManager, the_same_record_delivered_twice_runs_once) {
    const manager_ptr manager = boost::make_shared<AsyncCallManager>();
    std::vector<int> ran;
    call c{1, &ran};
    _asyncCallData* record = manager->makeCallback(&run_call, &c);
    manager->call(record);
    manager->call(record);  // only looked up: it is not pending any more
    EXPECT_EQ(ran, (std::vector<int>{1}));
}

// A browser may deliver a record again, after it ran and was freed: the wrapper then runs and
// reads nothing (AddressSanitizer watches), whether the manager is still there or gone, and
// whether the record ran on delivery or at shutdown.
TEST(AsyncCallManager, a_record_delivered_again_through_the_wrapper_does_nothing) {
    std::vector<int> ran;
    call delivered{1, &ran}, at_shutdown{2, &ran}, orphaned{3, &ran};
    holding_browser browser;
    manager_ptr manager = boost::make_shared<AsyncCallManager>();
    manager->scheduleCall(&run_call, &delivered, browser.scheduler());
    PF::asyncCallWrapper(browser.held()[0]);
    PF::asyncCallWrapper(browser.held()[0]);
    EXPECT_EQ(ran, (std::vector<int>{1}));

    manager->scheduleCall(&run_call, &at_shutdown, browser.scheduler());
    manager->shutdown();
    PF::asyncCallWrapper(browser.held()[1]);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    manager->scheduleCall(&run_call, &orphaned, browser.scheduler());
    manager.reset();  // gone without a shutdown: the third record stays for the browser
    for (int round = 0; round < 2; ++round) {
        for (_asyncCallData* record : browser.held()) PF::asyncCallWrapper(record);
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));  // and LeakSanitizer sees every record freed
}

TEST(AsyncCallManager, a_refused_call_never_runs_and_its_record_is_taken_back) {
    const manager_ptr manager = boost::make_shared<AsyncCallManager>();
    std::vector<int> ran;
    call c{1, &ran};
    EXPECT_FALSE(manager->scheduleCall(&run_call, &c,
                                       [](AsyncCallManager::Function, void*) { return false; }));
    EXPECT_THROW(manager->scheduleCall(&run_call, &c,
                                       [](AsyncCallManager::Function, void*) -> bool {
                                           throw std::runtime_error("browser failed");
                                       }),
                 std::runtime_error);
    manager->shutdown();
    EXPECT_TRUE(ran.empty());  // and LeakSanitizer sees both records freed
}

TEST(AsyncCallManager, pending_calls_run_at_shutdown_in_call_order_not_address_order) {
    const manager_ptr manager = boost::make_shared<AsyncCallManager>();
    holding_browser browser;
    std::vector<int> ran;
    std::vector<call> calls;
    const int count = 60;
    for (int i = 0; i < count; ++i) calls.push_back({i, &ran});

    // Records made on two threads by turns come from different allocator caches, so their
    // addresses do not follow the order of the calls.
    bool worker_done = false;
    tirov_test::joining_thread worker;
    for (int i = 0; i < count; i += 2) {
        manager->scheduleCall(&run_call, &calls[i], browser.scheduler());
        worker_done = false;
        worker = tirov_test::joining_thread([&, i] {
            manager->scheduleCall(&run_call, &calls[i + 1], browser.scheduler());
            run_loop::post([&] { worker_done = true; });
        });
        ASSERT_TRUE(run_loop::run_until([&] { return worker_done; }, limit));
        worker.join();
    }
    std::vector<_asyncCallData*> by_address = browser.held();
    std::sort(by_address.begin(), by_address.end());
    std::vector<int> address_order;
    for (const _asyncCallData* record : by_address)
        address_order.push_back(static_cast<const call*>(record->m_data)->number);

    manager->shutdown();
    std::vector<int> call_order(count);
    for (int i = 0; i < count; ++i) call_order[i] = i;
    EXPECT_EQ(ran, call_order);
    EXPECT_NE(address_order, call_order) << "the allocator gave the records in call order";

    // Delivered later, the records run nothing; a second shutdown finds nothing pending.
    browser.deliver_all();
    manager->shutdown();
    EXPECT_EQ(ran.size(), static_cast<size_t>(count));
}

TEST(AsyncCallManager, shutdown_logs_a_call_that_throws_and_runs_the_next) {
    tirov_test::log_capture log;
    const manager_ptr manager = boost::make_shared<AsyncCallManager>();
    holding_browser browser;
    std::vector<int> ran;
    call first{1, &ran}, last{2, &ran};
    manager->scheduleCall(&run_call, &first, browser.scheduler());
    manager->scheduleCall(&throw_runtime_error, nullptr, browser.scheduler());
    manager->scheduleCall(&throw_int, nullptr, browser.scheduler());
    manager->scheduleCall(&run_call, &last, browser.scheduler());

    manager->shutdown();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    const std::string text = log.text();
    EXPECT_NE(text.find("Asynchronous call failed at shutdown: call failed on purpose"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Asynchronous call failed at shutdown: Unknown exception"),
              std::string::npos)
        << text;

    for (const _asyncCallData* record : browser.held()) {
        EXPECT_TRUE(record->m_called);
        EXPECT_EQ(record->m_function, nullptr);
    }
    browser.deliver_all();  // nothing runs twice, nothing throws again
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(AsyncCallManager, remove_leaves_a_record_that_shutdown_ran_to_the_manager) {
    const manager_ptr manager = boost::make_shared<AsyncCallManager>();
    holding_browser browser;
    std::vector<int> ran;
    call c{1, &ran};
    manager->scheduleCall(&run_call, &c, browser.scheduler());
    manager->shutdown();
    manager->remove(browser.held().front());  // no longer pending: untouched, freed with manager
    EXPECT_EQ(ran, (std::vector<int>{1}));
}

TEST(AsyncCallManager, records_delivered_after_the_manager_is_gone_run_nothing) {
    holding_browser browser;
    std::vector<int> ran;
    call calls[] = {{1, &ran}, {2, &ran}};
    {
        const manager_ptr manager = boost::make_shared<AsyncCallManager>();
        for (call& c : calls) manager->scheduleCall(&run_call, &c, browser.scheduler());
    }  // gone without a shutdown: the records stay for the browser's late delivery
    browser.deliver_all();
    EXPECT_TRUE(ran.empty());  // and LeakSanitizer sees them freed by that delivery
}

TEST(AsyncCallManager, every_call_runs_exactly_once_when_shutdown_meets_deliveries) {
    const manager_ptr manager = boost::make_shared<AsyncCallManager>();
    const int threads = 4, per_thread = 500, total = threads * per_thread;
    std::vector<int> ran;  // main thread only
    std::vector<call> calls;
    for (int i = 0; i < total; ++i) calls.push_back({i, &ran});

    int workers_done = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                manager->scheduleCall(&run_call, &calls[t * per_thread + i], &deliver_on_loop);
            run_loop::post([&] { ++workers_done; });
        });
    run_loop::run_until([&] { return ran.size() >= total / 4; }, limit);
    manager->shutdown();  // while the workers may still be scheduling and the loop delivering
    const bool finished = run_loop::run_until(
        [&] { return workers_done == threads && ran.size() >= static_cast<size_t>(total); }, limit);
    for (auto& w : workers) w.join();                 // they have scheduled everything by now
    run_loop::run_until([] { return false; }, 20ms);  // late deliveries of what shutdown ran

    ASSERT_TRUE(finished) << ran.size();
    std::vector<int> runs(total, 0);
    for (int number : ran) ++runs[number];
    for (int i = 0; i < total; ++i) EXPECT_EQ(runs[i], 1) << "call " << i;
}

}  // namespace
