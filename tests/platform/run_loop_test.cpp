#include "runloop/run_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "report/report_sink.h"
#include "runloop/run_loop_timer.h"

namespace {

using tirov::platform::run_loop;
using tirov::platform::run_loop_timer;
using namespace std::chrono_literals;

const std::chrono::milliseconds limit = 10s;

TEST(run_loop, posted_tasks_run_later_in_order_never_inside_the_post) {
    std::vector<int> ran;
    run_loop::post([&] {
        ran.push_back(1);
        // Posting from a running task queues behind what is already queued.
        run_loop::post([&] { ran.push_back(4); });
        EXPECT_EQ(ran, (std::vector<int>{1}));
    });
    run_loop::post([&] { ran.push_back(2); });
    run_loop::post([&] { ran.push_back(3); });
    EXPECT_TRUE(ran.empty());

    EXPECT_TRUE(run_loop::run_until([&] { return ran.size() == 4; }, limit));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST(run_loop, tasks_posted_by_many_threads_all_run_on_the_main_thread_in_each_threads_order) {
    const int threads = 8, per_thread = 2000;
    const std::thread::id main_thread = std::this_thread::get_id();
    std::vector<std::vector<int>> ran(threads);  // touched on the main thread only
    int total = 0;
    bool all_on_main_thread = true;

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                run_loop::post([&, t, i] {
                    all_on_main_thread =
                        all_on_main_thread && std::this_thread::get_id() == main_thread;
                    ran[t].push_back(i);
                    ++total;
                });
        });
    const bool finished = run_loop::run_until([&] { return total == threads * per_thread; }, limit);
    for (auto& w : workers) w.join();  // they have posted everything by now

    ASSERT_TRUE(finished) << total;
    EXPECT_TRUE(all_on_main_thread);
    for (int t = 0; t < threads; ++t) {
        std::vector<int> expected(per_thread);
        for (int i = 0; i < per_thread; ++i) expected[i] = i;
        EXPECT_EQ(ran[t], expected) << "thread " << t;
    }
}

// What the platform layer reports, as the module's log would take it.
std::vector<std::string> reports;
void keep_report(tirov::platform::report_sink::level severity, const char* message,
                 const char* detail, const char*, int, const char*) {
    reports.push_back(
        std::string(severity == tirov::platform::report_sink::error ? "error: " : "other: ") +
        message + (detail ? std::string(": ") + detail : std::string()));
}

TEST(run_loop, a_task_that_throws_is_reported_and_the_loop_goes_on) {
    int throwing_runs = 0;
    bool after = false;
    run_loop::post([&] {
        ++throwing_runs;
        throw std::runtime_error("task failed on purpose");
    });
    run_loop::post([&] {
        ++throwing_runs;
        throw 7;  // not even an exception class
    });
    run_loop::post([&] { after = true; });

    reports.clear();
    tirov::platform::report_sink::set(&keep_report);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(run_loop::run_until([&] { return after; }, limit));
    // A throwing task ran once and is gone: more turns of the loop do not run it again.
    run_loop::run_until([] { return false; }, 30ms);
    const std::string errors = testing::internal::GetCapturedStderr();
    tirov::platform::report_sink::set(nullptr);

    EXPECT_EQ(throwing_runs, 2);
    // To the module's log, never around it.
    EXPECT_EQ(reports,
              (std::vector<std::string>{"error: run loop task failed: task failed on purpose",
                                        "error: run loop task failed: unknown exception"}));
    EXPECT_EQ(errors, "");
}

TEST(run_loop, run_posted_runs_what_is_queued_now_and_leaves_no_source_behind) {
    // What a module's shut-down does before the browser unloads it: the tasks its workers
    // posted (each a source of the module's code in the browser's loop) run at once.
    std::vector<int> ran;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) run_loop::post([&ran, i] { ran.push_back(i); });
    });
    poster.join();
    run_loop::post([&] {
        ran.push_back(3);
        run_loop::post([&] { ran.push_back(4); });  // queued meanwhile: runs as well
    });
    run_loop::run_posted();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));

    // Nothing of them is left for the loop to dispatch.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(ran.size(), 5u);
    EXPECT_FALSE(g_main_context_pending(nullptr));

    // The loop runs later posts as before.
    run_loop::post([&] { ran.push_back(5); });
    EXPECT_TRUE(run_loop::run_until([&] { return ran.size() == 6; }, limit));
}

TEST(run_loop, run_until_gives_up_at_its_limit) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run_loop::run_until([] { return false; }, 50ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 50ms);
    EXPECT_LT(waited, 5s);
}

TEST(run_loop_timer, fires_once_or_repeatedly_until_stopped) {
    int once = 0, repeating = 0;
    run_loop_timer one_shot(5ms, false, [&] { ++once; });
    auto ticker = std::make_unique<run_loop_timer>(2ms, true, [&] { ++repeating; });

    EXPECT_TRUE(run_loop::run_until([&] { return repeating >= 5 && once > 0; }, limit));
    ticker.reset();
    const int at_stop = repeating;
    run_loop::run_until([] { return false; }, 30ms);

    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeating, at_stop);
}

TEST(run_loop_timer, stopped_before_its_time_never_fires) {
    bool fired = false;
    {
        run_loop_timer timer(1ms, false, [&] { fired = true; });
    }
    run_loop::run_until([] { return false; }, 30ms);
    EXPECT_FALSE(fired);
}

TEST(run_loop_timer, a_tick_may_stop_its_own_timer) {
    int ticks = 0;
    std::unique_ptr<run_loop_timer> timer;
    timer = std::make_unique<run_loop_timer>(1ms, true, [&] {
        ++ticks;
        timer.reset();  // the tick runs on GLib's copy of it, not on the destroyed timer's
    });
    run_loop::run_until([] { return false; }, 30ms);
    EXPECT_EQ(ticks, 1);
}

TEST(run_loop_timer, a_tick_that_throws_stops_the_timer) {
    int ticks = 0;
    run_loop_timer timer(1ms, true, [&] {
        ++ticks;
        throw std::runtime_error("tick failed on purpose");
    });
    reports.clear();
    tirov::platform::report_sink::set(&keep_report);
    run_loop::run_until([] { return false; }, 30ms);
    tirov::platform::report_sink::set(nullptr);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(reports,
              (std::vector<std::string>{"error: run loop task failed: tick failed on purpose"}));
}

}  // namespace
