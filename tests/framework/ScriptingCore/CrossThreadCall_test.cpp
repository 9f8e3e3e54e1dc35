/*
 * Tests the road from worker threads to the main thread. CallOnMainThread makes its caller wait
 * for a result or an error, while ScheduleOnMainThread queues a call, keeps an object alive for it
 * and returns. Both go through the host, which may refuse a call or shut down while one is
 * pending, and much of the file checks who then wakes, what runs and what is freed. The later
 * tests take the same road through page objects used on a worker. In them the test's own thread is
 * the main thread, and calls move only while it runs the loop or delivers the held queue.
 */
#include "ScriptingCore/CrossThreadCall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "render.h"
#include "support/fake_host.h"
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/test_files.h"

using namespace pf_test;
using PF::variant;
using PF::VariantList;
using tirov_test::fake_host;
using tirov_test::fake_host_ptr;
using tirov_test::loop_worker;
using tirov_test::run_loop_until;

namespace {

// The two errors tell when the host went: this one means that the call was not taken and did not
// run, the next one that the caller was already waiting, in which case the call may still have
// run.
const std::string refused = "script_error: Could not marshal to main thread";
const std::string shutting_down = "script_error: Shutting down";

// How a call made on a worker thread ended there, while this thread runs the main loop.
std::string ended_on_worker(const std::function<variant()>& call) {
    std::string outcome;
    // Written on the worker and read here only after finish, so the string needs no lock. Finish
    // also keeps the main loop going; otherwise the call the worker waits for would not run.
    loop_worker worker([&] { outcome = ended(call); });
    EXPECT_TRUE(worker.finish());
    return outcome;
}

}  // namespace

// ---- CallOnMainThread ----

TEST(CallOnMainThread, on_the_main_thread_runs_at_once_and_passes_errors_on_unchanged) {
    const auto host = fake_host::make();
    EXPECT_EQ(host->CallOnMainThread([] { return 5; }), 5);
    // On the main thread the exception keeps its own class; the same error thrown for a worker
    // arrives as a plain script_error.
    EXPECT_THROW(host->CallOnMainThread([]() -> int { throw PF::invalid_member("m"); }),
                 PF::invalid_member);
    EXPECT_THROW(host->CallOnMainThread([] { throw std::runtime_error("no"); }),
                 std::runtime_error);
    // Nothing was queued: a main thread that queued a call for itself and waited would block the
    // thread that has to run it.
    EXPECT_EQ(host->pending(), 0u);
}

TEST(CallOnMainThread, from_a_worker_runs_on_the_main_thread_and_returns_its_result) {
    const auto host = fake_host::make(fake_host::main_loop);
    const boost::thread::id main_thread = boost::this_thread::get_id();
    std::vector<std::string> names;
    unsigned long count = 0;
    bool on_main_thread = false;
    loop_worker worker([&] {
        // Three kinds of result go through: an object, a plain number, and none at all. Each
        // statement returns only when its call has run, so the next may rely on it.
        names = host->CallOnMainThread([] { return std::vector<std::string>{"a", "b"}; });
        count = host->CallOnMainThread([] { return 7ul; });
        host->CallOnMainThread(
            [&] { on_main_thread = boost::this_thread::get_id() == main_thread; });
    });
    EXPECT_TRUE(worker.finish());
    EXPECT_EQ(render(names), "[a,b]");
    EXPECT_EQ(count, 7ul);
    EXPECT_TRUE(on_main_thread);
}

// Whatever the main thread's call throws, its caller wakes with a plain script error.
struct thrown_case {
    const char* name;
    std::function<variant()> call;
    std::string expected;
};

TEST(CallOnMainThread, whatever_the_call_throws_wakes_its_caller_with_a_script_error) {
    const PF::bad_variant_cast cast("from", "to");
    // The text survives but the class does not: invalid_member arrives as a script_error with the
    // same message. A thrown 7 has no message to take over, hence the fixed "Unknown exception".
    const thrown_case cases[] = {
        {"script_error", []() -> variant { throw PF::script_error("page said no"); },
         "script_error: page said no"},
        {"a kind of script_error", []() -> variant { throw PF::invalid_member("m"); },
         std::string("script_error: ") + PF::invalid_member("m").what()},
        {"std::exception", []() -> variant { throw std::runtime_error("broken"); },
         "script_error: broken"},
        {"bad_variant_cast", [cast]() -> variant { throw cast; },
         std::string("script_error: ") + cast.what()},
        {"not an exception", []() -> variant { throw 7; }, "script_error: Unknown exception"},
    };
    const auto host = fake_host::make(fake_host::main_loop);
    for (const auto& c : cases) {
        EXPECT_EQ(ended_on_worker([&] { return host->CallOnMainThread(c.call); }), c.expected)
            << c.name;
    }
}

TEST(CallOnMainThread, a_refused_call_fails_at_once) {
    const auto host = fake_host::make(fake_host::main_loop);
    bool ran = false;
    const auto call = [&] { return host->CallOnMainThread([&] { return ran = true; }); };
    // Here the host still lives and only the browser refuses; the second host below is refused
    // because it has shut down. A worker can't tell the two apart.
    host->refuse_calls();
    EXPECT_EQ(ended_on_worker(call), refused);
    const auto other = fake_host::make(fake_host::main_loop);
    other->shutdown();
    EXPECT_EQ(ended_on_worker([&] { return other->CallOnMainThread([&] { return ran = true; }); }),
              refused);
    EXPECT_FALSE(ran);
}

// The host shuts down while the caller waits: the pending call runs at shutdown, and the caller
// gives up within a wait slice. The call handed to the browser finds its record gone later.
TEST(CallOnMainThread, a_shutdown_while_the_caller_waits_ends_the_wait) {
    const auto host = fake_host::make();  // the call waits in the held queue
    int ran = 0;
    std::string outcome;
    std::chrono::steady_clock::time_point gave_up;
    loop_worker worker([&] {
        outcome = ended([&] { return host->CallOnMainThread([&] { return ++ran; }); });
        gave_up = std::chrono::steady_clock::now();
    });
    // Shutting down before the call is queued would test the refusal instead, so the test waits
    // until the caller's call is really pending.
    ASSERT_TRUE(run_loop_until([&] { return host->pending() == 1; }));
    const auto shut_down = std::chrono::steady_clock::now();
    host->shutdown();
    // The call did run, yet the caller below still gets the error, so "Shutting down" is no proof
    // that nothing happened.
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(worker.finish());
    EXPECT_EQ(outcome, shutting_down);
    // The bound shows that the caller looks for a shutdown from time to time as it waits, rather
    // than sleeping until the late delivery.
    EXPECT_LT(gave_up - shut_down, std::chrono::milliseconds(500));

    // Delivery is counted as 1 although nothing runs: the browser still holds its entry and hands
    // it over, and the missing record ends it there.
    EXPECT_EQ(host->run_pending(), 1u);  // the browser delivers it late: nothing runs
    EXPECT_EQ(ran, 1);
}

// The caller gives up while the main thread is still making its result: the result goes into
// the packaged call, which the main thread holds, never into the caller's storage.
TEST(CallOnMainThread, a_result_made_after_its_caller_gave_up_stays_in_the_call) {
    const auto host = fake_host::make(fake_host::main_loop);
    // Atomic because the main thread reads it in its nested loop while the worker sets it.
    std::atomic<bool> gave_up{false};
    std::vector<std::string> names{"mine"};
    std::string outcome;
    loop_worker worker([&] {
        outcome = ended([&] {
            names = host->CallOnMainThread([&] {
                host->shutdown();  // the instance goes while the call runs
                // Holds the call open, on the main thread, until the worker has left its wait, so
                // the result is certain to come too late.
                EXPECT_TRUE(run_loop_until([&] { return gave_up.load(); }));
                return std::vector<std::string>(1000, "made too late");
            });
            // Reached only if the call above returns; it gives the lambda a variant to hand to
            // ended.
            return variant();
        });
        // Set after ended has returned, when the worker's wait is over for certain; set earlier,
        // it would let the result arrive in time.
        gave_up = true;
    });
    EXPECT_TRUE(worker.finish());
    EXPECT_EQ(outcome, shutting_down);
    // The assignment never took place, because the call ended in an exception, so the old content
    // is still there.
    EXPECT_EQ(render(names), "[mine]");
}

// ---- ScheduleOnMainThread ----

TEST(ScheduleOnMainThread, keeps_its_object_alive_until_the_call_has_run) {
    const auto host = fake_host::make();  // the call waits in the held queue
    auto object = boost::make_shared<std::string>("target");
    const boost::weak_ptr<std::string> weak = object;
    std::string seen;
    // The worker gets its own copy of the pointer, and mutable lets it reset that copy; a copy
    // left in the lambda could keep the object alive by itself.
    loop_worker worker([&, object]() mutable {
        // The functor gets a raw pointer on purpose. A shared one would keep the object alive
        // whatever ScheduleOnMainThread did, and the test would show nothing.
        std::string* target = object.get();
        host->ScheduleOnMainThread(object, [&seen, target] { seen = *target; });
        object.reset();
    });
    EXPECT_TRUE(worker.finish());
    object.reset();
    EXPECT_FALSE(weak.expired());  // only the queued call holds it
    EXPECT_EQ(host->run_pending(), 1u);
    // Running the call also frees its record, and with it the last reference.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(seen, "target");
}

TEST(ScheduleOnMainThread, a_refused_call_releases_its_object_before_returning) {
    const auto host = fake_host::make(fake_host::main_loop);
    host->shutdown();
    auto object = boost::make_shared<int>(1);
    const boost::weak_ptr<int> weak = object;
    bool ran = false;
    host->ScheduleOnMainThread(object, [&] { ran = true; });
    object.reset();
    // With no caller waiting, the refusal isn't reported here. What counts is that the object
    // isn't left in a record that nobody will deliver.
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(ran);
}

TEST(ScheduleOnMainThread, a_call_that_throws_is_logged_and_the_next_one_runs) {
    const tirov_test::log_capture log;
    const auto host = fake_host::make(fake_host::main_loop);
    const auto keep = boost::make_shared<int>(0);
    bool last_ran = false;
    loop_worker worker([&] {
        // The worker has moved on by the time these throw, so the errors can't reach it and end up
        // in the log, one line for each.
        host->ScheduleOnMainThread(keep, [] { throw std::runtime_error("first broke"); });
        host->ScheduleOnMainThread(keep, [] { throw PF::script_error("second broke"); });
        host->ScheduleOnMainThread(keep, [] { throw 3; });
        host->ScheduleOnMainThread(keep, [&] { last_ran = true; });
    });
    EXPECT_TRUE(worker.finish());
    // A count of 1 means that the calls that threw have let go of their object too, not only the
    // last one that ran.
    EXPECT_TRUE(run_loop_until([&] { return last_ran && keep.use_count() == 1; }));
    const std::string text = log.text();
    EXPECT_NE(text.find("Call on the main thread failed: first broke"), std::string::npos) << text;
    EXPECT_NE(text.find("Call on the main thread failed: second broke"), std::string::npos) << text;
    EXPECT_NE(text.find("Call on the main thread failed: Unknown exception"), std::string::npos)
        << text;
}

TEST(FunctorCall, each_packaged_call_writes_one_trace_line_when_it_goes) {
    const tirov_test::log_capture log(PF::Log::LogLevel_Trace);
    const auto host = fake_host::make(fake_host::main_loop);
    host->CallOnMainThread([] { return 1; });
    // The log is captured from the start of the test, so the counts add up: one non-void call so
    // far. On the main thread the packaged call is already gone when CallOnMainThread returns.
    EXPECT_EQ(tirov_test::occurrences(log.text(), "Destroying FunctorCall object (non-void)"), 1u);
    EXPECT_EQ(tirov_test::occurrences(log.text(), "Destroying FunctorCall object (void)"), 0u);
    host->CallOnMainThread([] {});
    EXPECT_EQ(tirov_test::occurrences(log.text(), "Destroying FunctorCall object (void)"), 1u);

    const auto keep = boost::make_shared<int>(0);
    host->ScheduleOnMainThread(keep, [] {});
    EXPECT_TRUE(run_loop_until([&] { return keep.use_count() == 1; }));
    EXPECT_EQ(tirov_test::occurrences(log.text(), "Destroying FunctorCall object (void)"), 2u);
    EXPECT_EQ(tirov_test::occurrences(log.text(), "Destroying FunctorCall object (non-void)"), 1u);
}

// ---- the road as a whole ----

// Workers call both ways while the instance goes: every waiting caller gets its answer or one
// of the two errors, every queued call runs or is refused, and each record is freed (the object
// they keep alive is let go; LeakSanitizer sees the records themselves).
TEST(main_thread_calls, an_instance_that_goes_while_workers_call_loses_no_caller_and_no_call) {
    for (int round = 0; round < 20; ++round) {
        const auto host = fake_host::make(fake_host::main_loop);
        const auto keep = boost::make_shared<int>(0);
        // The workers share these counters, so they are atomic; ran is a plain int because the
        // queued calls touch it on the main thread only.
        std::atomic<int> answered{0}, gave_up{0}, other{0}, queued{0};
        int ran = 0;  // main thread
        std::vector<std::unique_ptr<loop_worker>> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back(new loop_worker([&] {
                for (int i = 0; i < 100; ++i) {
                    host->ScheduleOnMainThread(keep, [&] { ++ran; });
                    ++queued;
                    const std::string outcome =
                        ended([&] { return variant(host->CallOnMainThread([] { return 1; })); });
                    if (outcome == "1") {
                        ++answered;
                    } else if (outcome == shutting_down || outcome == refused) {
                        ++gave_up;
                    } else {
                        ++other;
                    }
                }
            }));
        }
        // Moves the shutdown to a different point in each round: after at least 0, 10, 20, 30 or
        // 40 answers, so round 7 waits for 20.
        EXPECT_TRUE(run_loop_until([&] { return answered >= 10 * (round % 5); }));
        host->shutdown();
        for (auto& worker : workers) EXPECT_TRUE(worker->finish());
        EXPECT_EQ(other, 0);
        // Four workers make 100 waiting calls each, and each of them must end in one of the two
        // ways, or a caller was lost.
        EXPECT_EQ(answered + gave_up, 400);
        // Only an upper limit: calls queued after the shutdown are refused and do not run, and how
        // many those are depends on timing.
        EXPECT_LE(ran, 400);
        EXPECT_EQ(keep.use_count(), 1) << "a queued call was neither run nor freed";
    }
}

// ---- page objects used from other threads ----

namespace {

// A page object with a little of everything, the same for each caller.
fake_page_object_ptr make_page(const fake_host_ptr& host) {
    const auto page = fake_page_object::make("page", host);
    page->set("a", 1);
    page->set("f", PF::JSObjectPtr(fake_page_object::make("f", host)));
    page->elements = {10, 20};
    // Reading this name throws invalid_member, which a later test uses to send a page error to a
    // worker.
    page->failing_name = "bad";
    return page;
}

// Every operation of a page object, in an order where the writes are read back.
std::vector<std::string> use_page(const fake_page_object_ptr& page) {
    std::vector<std::string> out;
    // Keeps an exception as text too, so an operation that fails is compared like one that
    // answers.
    const auto add = [&](const std::function<variant()>& f) { out.push_back(ended(f)); };
    add([&] {
        // Starts with an entry in the list, so both threads must also agree on what becomes of
        // names already there.
        std::vector<std::string> names{"stale"};
        page->getMemberNames(names);
        return render(names);
    });
    add([&] { return static_cast<int>(page->getMemberCount()); });
    add([&] { return page->HasMethod("f"); });
    add([&] { return page->HasMethod("a"); });
    add([&] { return page->HasProperty("a"); });
    add([&] { return page->HasProperty(1); });
    add([&] { return page->HasProperty(5); });
    add([&] { return page->GetProperty("a"); });
    add([&] { return page->GetProperty(1); });
    add([&] {
        page->SetProperty("b", "new");
        return page->GetProperty("b");
    });
    add([&] {
        // The page starts with two elements, so index 2 is one past the end and the write has to
        // add it.
        page->SetProperty(2, 30);
        return page->GetProperty(2);
    });
    add([&] {
        page->RemoveProperty("a");
        return page->HasProperty("a");
    });
    add([&] {
        page->RemoveProperty(0);
        return page->GetProperty(0);
    });
    add([&] { return page->Invoke("m", {1, "x"}); });
    add([&] { return page->Construct({1, 2}); });
    add([&] { return page->GetProperty(9); });
    return out;
}

}  // namespace

TEST(page_objects_from_a_worker, answer_as_on_the_main_thread) {
    const auto host = fake_host::make(fake_host::main_loop);
    const auto here = make_page(host);
    // Two equal pages, because use_page writes to and removes from the one it gets; a second run
    // on the same page would start from other contents.
    const auto there = make_page(host);
    const std::vector<std::string> expected = use_page(here);
    std::vector<std::string> answered;
    loop_worker worker([&] { answered = use_page(there); });
    EXPECT_TRUE(worker.finish());
    EXPECT_EQ(render(answered), render(expected));
    EXPECT_EQ(there->index_reads, here->index_reads);
    // The worker's Invoke reached the page once; a marshalled call that ran twice would show here.
    ASSERT_EQ(there->calls().size(), 1u);
    EXPECT_EQ(there->calls()[0].method + render(there->calls()[0].args), "m[1,\"x\"]");
}

TEST(page_objects_from_a_worker, fail_with_the_page_error_or_the_marshalling_error) {
    const auto host = fake_host::make(fake_host::main_loop);
    const auto page = make_page(host);
    EXPECT_EQ(ended_on_worker([&] { return page->GetProperty("bad"); }),
              std::string("script_error: ") + PF::invalid_member("bad").what());
    host->shutdown();
    EXPECT_EQ(ended_on_worker([&] { return page->GetProperty("a"); }), refused);
    // This operation fills a list instead of returning a value, and must still fail with the error
    // rather than leave an empty list behind.
    EXPECT_EQ(ended_on_worker([&] {
                  std::vector<std::string> names;
                  page->getMemberNames(names);
                  return render(names);
              }),
              refused);
}

// The instance goes while the main thread runs a worker's page call, and the worker, given up,
// lets go of the page object: the object lives until the call has ended.
TEST(page_objects_from_a_worker, a_call_its_caller_gave_up_on_keeps_its_object) {
    const auto host = fake_host::make(fake_host::main_loop);
    auto page = fake_page_object::make("page", host);
    // The handler below checks the object through this weak pointer; holding a shared one would
    // keep alive the very object whose lifetime is tested.
    const boost::weak_ptr<fake_page_object> weak = page;
    std::atomic<bool> let_go{false};
    bool alive_to_the_end = false;
    page->on_invoke = [&](const std::string&, const VariantList&) {
        host->shutdown();
        // Keeps the page call running until the worker has given up and dropped its pointer, the
        // moment when the object would go if nothing else held it.
        EXPECT_TRUE(run_loop_until([&] { return let_go.load(); }));
        alive_to_the_end = !weak.expired();
        return variant(1);
    };
    std::string outcome;
    // Moves the test's pointer into the worker, so that on the caller's side the worker alone owns
    // the page object.
    loop_worker worker([&, mine = std::move(page)]() mutable {
        outcome = ended([&] { return mine->Invoke("m", {}); });
        // Must come before the flag is set, or the main thread could check the object while the
        // worker still held it.
        mine.reset();
        let_go = true;
    });
    EXPECT_TRUE(worker.finish());
    EXPECT_EQ(outcome, shutting_down);
    EXPECT_TRUE(alive_to_the_end);
    EXPECT_TRUE(weak.expired());
}

TEST(page_objects_from_a_worker, a_batch_of_page_calls_is_queued) {
    const auto host = fake_host::make();  // the batch waits in the held queue
    const auto page = make_page(host);
    const auto f = fake_page_object::make("f", host);
    loop_worker worker([&] { page->callMultipleFunctions("ping", {7}, {f}, {}); });
    EXPECT_TRUE(worker.finish());
    // The worker has finished and the page has seen nothing, so a batch, unlike the operations
    // above, doesn't wait for the main thread.
    EXPECT_TRUE(page->batches().empty());
    EXPECT_EQ(host->run_pending(), 1u);
    const auto batches = page->batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].name + render(batches[0].args) + render(batches[0].functions),
              "ping[7][f]");
}

// A worker's calls into page functions reach them through the page helper, each after the ones
// queued before it: progress reports before the completion.
TEST(page_objects_from_a_worker, InvokeAsync_reaches_page_functions_in_the_order_called) {
    const auto host = fake_host::make(fake_host::main_loop);
    std::vector<std::string> arrived;  // main thread
    const auto page_function = [&](const std::string& name) {
        const auto f = fake_page_object::make(name, host);
        // The name is captured by value because the handler is used long after this lambda has
        // returned; the list is the test's own and outlives it.
        f->on_invoke = [&arrived, name](const std::string& method, const VariantList& args) {
            arrived.push_back(name + method + render(args));
            return variant();
        };
        return f;
    };
    const auto progress = page_function("progress");
    const auto complete = page_function("complete");
    loop_worker worker([&] {
        for (int i = 0; i < 50; ++i) {
            progress->InvokeAsync("", {i});
            // True for i = 9, 19, 29, 39 and 49, so there are 50 + 5 + 1 = 56 calls in all, the
            // number waited for below.
            if (i % 10 == 9) complete->InvokeAsync("step", {i});
        }
        complete->InvokeAsync("", {true, "done"});
    });
    EXPECT_TRUE(worker.finish());
    EXPECT_TRUE(run_loop_until([&] { return arrived.size() == 56; }));

    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) {
        expected.push_back("progress[" + std::to_string(i) + "]");
        if (i % 10 == 9) expected.push_back("completestep[" + std::to_string(i) + "]");
    }
    expected.push_back("complete[true,\"done\"]");
    // Compares the whole sequence, so "completestep[9]" must stand between "progress[9]" and
    // "progress[10]"; a count alone would miss a swap.
    EXPECT_EQ(render(arrived), render(expected));

    // Every call went through the page helper, defined once, with no delay.
    EXPECT_EQ(host->scripts().size(), 1u);
    const auto page_calls = host->page_calls();
    ASSERT_EQ(page_calls.size(), 56u);
    // Equal delays matter for the order: a longer one would let later calls overtake in the page's
    // timers.
    for (const auto& call : page_calls) EXPECT_EQ(call.delay, 0);
    EXPECT_EQ(page_calls.back().func, complete);
}
