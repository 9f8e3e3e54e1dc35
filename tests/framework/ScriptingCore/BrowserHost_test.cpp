/*
 * Runs a browser host against a fake browser and page. The tests follow four duties: defining the
 * page helper that delayedInvoke goes through, writing to the page console, queueing calls for the
 * main thread, and keeping scriptable objects until they are released or the host shuts down. A
 * host made with main_loop delivers its calls only while the test runs the loop, so tests schedule
 * first, check that nothing has happened, then run the loop and look at the result. Shutdown is
 * where the duties meet: it runs what is pending, lets go of the retained objects and makes later
 * calls fail.
 */
#include "ScriptingCore/BrowserHost.h"

#include <gtest/gtest.h>

#include <boost/cstdint.hpp>
#include <boost/make_shared.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "PluginCore/Mac/OneShotManager.h"
#include "render.h"
#include "support/fake_host.h"
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/test_api.h"

using namespace pf_test;
using tirov_test::fake_host;
using tirov_test::fake_host_ptr;
using tirov_test::loop_worker;
using tirov_test::run_loop_until;

namespace {

// The id of the page helper that a host defines for itself.
std::string own_helper(const fake_host_ptr& host) {
    // Repeats the host's own arithmetic, the address plus an eighth of it in unsigned 64-bit
    // numbers, and must change together with it, or the tests look for a helper under the wrong
    // name.
    const boost::uint64_t address = reinterpret_cast<boost::uint64_t>(host.get());
    return "__PF_CALL_" + std::to_string(address + (address >> 3));
}

// The queue is one for the whole process, so tests compare this count with one taken earlier
// instead of expecting zero.
int pending_main_thread_calls() {
    return PF::OneShotManager::getInstance().pendingCount();
}

// Runs the loop until a call scheduled now has run: what was queued before it has run too.
void run_queued_calls(const fake_host_ptr& host) {
    bool ran = false;
    // A failed ASSERT leaves only this helper; the calling test goes on. The lambda captures
    // nothing because its state travels through the void pointer.
    ASSERT_TRUE(
        host->ScheduleAsyncCall([](void* flag) { *static_cast<bool*>(flag) = true; }, &ran));
    ASSERT_TRUE(run_loop_until([&] { return ran; }));
}

// A scriptable object that writes its name into a shared list when it is shut down.
class shutdown_recorder : public tirov_test::test_api {
public:
    // Keeps a reference to the list, which therefore has to outlive the recorder.
    shutdown_recorder(std::string name, std::vector<std::string>& log)
        : m_name(std::move(name)), m_log(log) {}
    void shutdown() override {
        m_log.push_back(m_name);
        // Thrown after the name is written, so an object that fails still shows up in the list in
        // its place.
        if (m_name == "failing") throw std::runtime_error("cannot shut down");
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

}  // namespace

// ---- the page helper ----

struct identity_case {
    boost::uint64_t identity;
    const char* id;
};
// In the last case the sum is 2^64 + 2^61 - 9; dropping 2^64 leaves 2^61 - 9, the number listed.
// Zero is an identity like the others, not a sign that one is lacking.
const identity_case identity_cases[] = {
    {0x1000, "4608"},  // 4096 + 512
    {0, "0"},
    {0xFFFFFFFFFFFFFFF8ull, "2305843009213693943"},  // wraps around: 2^64 - 8 + 2^61 - 1
};

TEST(BrowserHost_page_helper, is_named_after_its_identity_and_defined_by_its_exact_text) {
    for (const auto& c : identity_cases) {
        const auto host = fake_host::make();
        // The identity is a bare number dressed as a pointer, with no object behind it, so initJS
        // may compute with it but not follow it.
        host->initJS(reinterpret_cast<const void*>(c.identity));
        const std::string name = std::string("__PF_CALL_") + c.id;
        ASSERT_EQ(host->scripts().size(), 1u) << c.id;
        // The 10 is the 7 characters of "window." plus the 3 of " = ", so exactly the assignment's
        // left side is compared.
        EXPECT_EQ(host->scripts()[0].substr(0, name.size() + 10), "window." + name + " = ") << c.id;
        // The page defines its helper only from the exact text.
        EXPECT_TRUE(host->window()->GetProperty(name).is_of_type<PF::JSObjectPtr>()) << c.id;
        EXPECT_EQ(host->getDelayedInvokeDelegate(),
                  host->window()->GetProperty(name).cast<PF::JSObjectPtr>())
            << c.id;
    }
}

TEST(BrowserHost_page_helper, delayedInvoke_calls_the_function_or_its_method_from_a_page_timer) {
    const auto host = fake_host::make(fake_host::main_loop);
    const auto f = fake_page_object::make("f", host);
    // No initJS comes first: the host defines its helper when the first delayed call needs it.
    const int first = host->delayedInvoke(0, f, {1, "two"});
    const int second = host->delayedInvoke(20, f, {3}, "method");
    // A positive number identifies the page's timer; -1 is the answer when there is no page.
    EXPECT_GT(first, 0);
    EXPECT_NE(first, second);
    EXPECT_TRUE(f->calls().empty());  // the page's timers have not fired yet

    // Defined once, under the host's own address; three arguments for the function itself, four
    // for a method.
    EXPECT_EQ(host->scripts().size(), 1u);
    EXPECT_TRUE(host->window()->HasProperty(own_helper(host)));
    const auto page_calls = host->page_calls();
    ASSERT_EQ(page_calls.size(), 2u);
    EXPECT_EQ(page_calls[0].delay, 0);
    EXPECT_EQ(page_calls[0].func, f);
    // An empty name means that the function itself is called, a name that its method is.
    EXPECT_EQ(page_calls[0].fname, "");
    EXPECT_EQ(page_calls[1].delay, 20);
    EXPECT_EQ(page_calls[1].fname, "method");

    // The delays, 0 and 20, also fix the order in which the two calls arrive, which the checks by
    // index rely on.
    ASSERT_TRUE(run_loop_until([&] { return f->calls().size() == 2; }));
    EXPECT_EQ(f->calls()[0].method + render(f->calls()[0].args), "[1,\"two\"]");
    EXPECT_EQ(f->calls()[1].method + render(f->calls()[1].args), "method[3]");
}

TEST(BrowserHost_page_helper, a_helper_the_page_lost_is_defined_again) {
    const auto host = fake_host::make();
    const auto f = fake_page_object::make("f", host);
    host->delayedInvoke(0, f, {1});
    // Stands for a page that dropped the helper between two calls: the host must look for it each
    // time and not trust that it defined it once.
    host->window()->RemoveProperty(own_helper(host));
    EXPECT_GT(host->delayedInvoke(0, f, {2}), 0);
    EXPECT_EQ(host->scripts().size(), 2u);
    EXPECT_EQ(render(host->scripts()), render(std::vector<std::string>(2, host->scripts()[0])));
    // No loop runs in this test: with a host made this way the fake page has already called f when
    // delayedInvoke returns.
    EXPECT_EQ(f->calls().size(), 2u);

    // A helper defined under another identity is left alone: the host reads the last one.
    host->initJS(reinterpret_cast<const void*>(0x1000));
    // Of the three scripts the third is the one from initJS above; this call adds none, because
    // the helper of the new identity is already there.
    EXPECT_GT(host->delayedInvoke(0, f, {3}), 0);
    EXPECT_EQ(host->scripts().size(), 3u);
    EXPECT_EQ(host->page_calls().size(), 3u);
}

TEST(BrowserHost_page_helper, without_a_window_there_is_no_page_to_call) {
    const auto host = fake_host::make();
    const auto f = fake_page_object::make("f", host);
    host->remove_window();
    // The missing window is reported by the return value, not by an exception, and no script is
    // tried.
    EXPECT_EQ(host->delayedInvoke(0, f, {1}), -1);
    EXPECT_FALSE(host->getDelayedInvokeDelegate());
    EXPECT_TRUE(host->scripts().empty());
    EXPECT_TRUE(f->calls().empty());
}

// ---- the page console ----

TEST(BrowserHost_console, htmlLog_writes_to_the_console_later_on_the_main_thread) {
    const auto host = fake_host::make(fake_host::main_loop);
    const auto console = fake_page_object::make("console", host);
    host->window()->set("console", PF::JSObjectPtr(console));

    const tirov_test::log_capture log(PF::Log::LogLevel_Debug);
    testing::internal::CaptureStdout();
    host->htmlLog("hello");
    loop_worker worker([&] { host->htmlLog("from a worker"); });
    EXPECT_TRUE(worker.finish());
    // The worker's end only means that its line was queued. The loop must run until both lines
    // reached the console before the two captures are read.
    EXPECT_TRUE(run_loop_until([&] { return console->calls().size() == 2; }));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string text = log.text();

    const auto calls = console->calls();
    ASSERT_EQ(calls.size(), 2u);
    // "hello" was queued before the worker started, so it also arrives first.
    EXPECT_EQ(calls[0].method + render(calls[0].args), "log[\"hello\"]");
    EXPECT_EQ(calls[1].method + render(calls[1].args), "log[\"from a worker\"]");
    // Noted in the module's log at debug level, never around it on standard output.
    EXPECT_EQ(out, "");
    for (const char* line : {"Logging: hello", "Logging: from a worker"}) {
        // The newline is part of the search, so the message must end its line with nothing added.
        const std::size_t end = text.find(std::string(" - ") + line + "\n");
        ASSERT_NE(end, std::string::npos) << line << " in " << text;
        // Steps back to the start of the line found. When it is the first line, rfind gives npos,
        // and adding 1 wraps that to 0, which is the right start too.
        const std::size_t begin = text.rfind('\n', end) + 1;
        EXPECT_NE(text.substr(begin, end - begin).find(" DEBUG PluginFramework "),
                  std::string::npos)
            << line;
    }
}

TEST(BrowserHost_console, what_cannot_be_logged_is_dropped_and_never_fails_the_caller) {
    const auto host = fake_host::make(fake_host::main_loop);

    // No console: nothing printed, nothing called.
    testing::internal::CaptureStdout();
    host->htmlLog("nowhere");
    // Without this the check would pass merely because the attempt had not been made yet.
    run_queued_calls(host);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // A console that fails: one trace line, never to the console.
    {
        // Captured at trace level because the failure is noted only there; a higher threshold
        // would hide the line looked for.
        const tirov_test::log_capture log(PF::Log::LogLevel_Trace);
        const auto console = fake_page_object::make("console", host);
        console->on_invoke = [](const std::string&, const PF::VariantList&) -> PF::variant {
            throw PF::script_error("console broke");
        };
        host->window()->set("console", PF::JSObjectPtr(console));
        testing::internal::CaptureStdout();
        host->htmlLog("fails");
        run_queued_calls(host);
        // Ends the capture; its text isn't needed here, but googletest allows one stdout capture
        // at a time.
        testing::internal::GetCapturedStdout();
        EXPECT_NE(log.text().find("Logging to browser console failed"), std::string::npos)
            << log.text();
        // The page's own error text must stay out of the log; the fixed sentence is all that is
        // written.
        EXPECT_EQ(log.text().find("console broke"), std::string::npos) << log.text();
    }

    // Switched off, or shut down: nothing is scheduled.
    const int before = pending_main_thread_calls();
    host->setEnableHtmlLog(false);
    host->htmlLog("off");
    EXPECT_EQ(pending_main_thread_calls(), before);
    // Switched on again so that the shutdown alone can be the reason why the next line is dropped.
    host->setEnableHtmlLog(true);
    host->shutdown();
    host->htmlLog("too late");
    EXPECT_EQ(pending_main_thread_calls(), before);

    // A host that no shared pointer owns cannot keep itself alive for the call: dropped.
    fake_host unowned(fake_host::main_loop);
    unowned.htmlLog("unowned");
    EXPECT_EQ(pending_main_thread_calls(), before);
}

// ---- scheduling and shutdown ----

TEST(BrowserHost_schedule, a_call_runs_later_on_the_main_thread_never_inside_the_call) {
    const auto host = fake_host::make(fake_host::main_loop);
    std::vector<int> ran;
    int one = 1;
    // A scheduled call gets a single pointer, so the list and the number are packed into a pair,
    // which has to live until the call has run.
    const auto append = [](void* n) {
        auto* pair = static_cast<std::pair<std::vector<int>*, int*>*>(n);
        pair->first->push_back(*pair->second);
    };
    std::pair<std::vector<int>*, int*> data(&ran, &one);
    EXPECT_TRUE(host->ScheduleAsyncCall(append, &data));
    EXPECT_TRUE(ran.empty());
    run_queued_calls(host);
    EXPECT_EQ(ran, std::vector<int>{1});

    // Two different refusals follow, one by the browser and one by a host that has shut down; the
    // caller sees false for both and the function isn't run.
    host->refuse_calls();  // the browser will not take it
    EXPECT_FALSE(host->ScheduleAsyncCall(append, &data));
    host->shutdown();
    EXPECT_FALSE(host->ScheduleAsyncCall(append, &data));
    EXPECT_EQ(ran, std::vector<int>{1});
}

TEST(BrowserHost_shutdown, runs_the_pending_calls_in_call_order_and_refuses_new_ones) {
    const auto host = fake_host::make(fake_host::main_loop);
    std::vector<std::string> shut_down;
    const auto first = boost::make_shared<shutdown_recorder>("first", shut_down);
    const auto second = boost::make_shared<shutdown_recorder>("second", shut_down);
    host->retainJSAPIPtr(first);
    host->retainJSAPIPtr(second);
    // Retained a second time on purpose: an object is shut down once for each retain, in the order
    // of the retains, hence "first" at both ends of the list.
    host->retainJSAPIPtr(first);

    // Made in the opposite order of their addresses.
    std::vector<const int*> ran;
    const int numbers[3] = {0, 1, 2};
    struct record {
        std::vector<const int*>* ran;
        const int* number;
    } records[3] = {{&ran, &numbers[0]}, {&ran, &numbers[1]}, {&ran, &numbers[2]}};
    const auto run = [](void* r) {
        const record* rec = static_cast<const record*>(r);
        rec->ran->push_back(rec->number);
    };
    // Schedules records 2, 1, 0. Their addresses rise with the index, so a queue sorted by address
    // would run 0, 1, 2 and be caught.
    for (int i = 2; i >= 0; --i) ASSERT_TRUE(host->ScheduleAsyncCall(run, &records[i]));

    const int deferred = host->deferred_releases();
    host->shutdown();
    EXPECT_EQ(render(shut_down), "[first,second,first]");
    EXPECT_EQ(first.use_count(), 1);  // no longer retained
    // One deferred release for the whole shutdown, however many objects were retained.
    EXPECT_EQ(host->deferred_releases(), deferred + 1);
    // The loop hasn't run since the calls were scheduled, so it was shutdown itself that ran them.
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(*ran[0], 2);
    EXPECT_EQ(*ran[1], 1);
    EXPECT_EQ(*ran[2], 0);

    EXPECT_TRUE(host->isShutDown());
    EXPECT_FALSE(host->ScheduleAsyncCall(run, &records[0]));
    // The condition never holds, so the loop runs for the full 20 ms and gives the browser time to
    // deliver calls that shutdown has already run.
    run_loop_until([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(ran.size(), 3u);  // each ran once
}

TEST(BrowserHost_shutdown, an_object_that_fails_to_shut_down_is_logged_and_the_rest_goes_on) {
    const tirov_test::log_capture log;
    const auto host = fake_host::make(fake_host::main_loop);
    std::vector<std::string> shut_down;
    const auto failing = boost::make_shared<shutdown_recorder>("failing", shut_down);
    const auto next = boost::make_shared<shutdown_recorder>("next", shut_down);
    // Retained before the other one, so that the failure comes while there is still an object to
    // shut down.
    host->retainJSAPIPtr(failing);
    host->retainJSAPIPtr(next);
    bool ran = false;
    ASSERT_TRUE(
        host->ScheduleAsyncCall([](void* flag) { *static_cast<bool*>(flag) = true; }, &ran));
    host->shutdown();
    EXPECT_EQ(render(shut_down), "[failing,next]");
    EXPECT_TRUE(ran);
    EXPECT_TRUE(host->isShutDown());
    // The failure must not leave the object retained: only the local pointer still holds it.
    EXPECT_EQ(failing.use_count(), 1);
    EXPECT_NE(log.text().find("cannot shut down"), std::string::npos) << log.text();
}

TEST(BrowserHost_retained, each_retain_counts_and_a_release_drops_one) {
    const auto host = fake_host::make(fake_host::main_loop);
    const auto api = tirov_test::test_api::make();
    const auto other = tirov_test::test_api::make();
    host->retainJSAPIPtr(api);
    host->retainJSAPIPtr(api);
    // One for the local pointer and one for each of the two retains.
    EXPECT_EQ(api.use_count(), 3);

    const int deferred = host->deferred_releases();
    host->releaseJSAPIPtr(api);
    EXPECT_EQ(api.use_count(), 2);
    host->releaseJSAPIPtr(other);  // never retained: nothing changes
    EXPECT_EQ(api.use_count(), 2);
    // Counts both releases, the one of an object that was never retained included.
    EXPECT_EQ(host->deferred_releases(), deferred + 2);  // on the main thread, each time

    // Off the main thread the browser's objects stay queued for the main thread.
    host->retainJSAPIPtr(other);
    loop_worker worker([&] {
        host->releaseJSAPIPtr(api);
        host->freeRetainedObjects();
    });
    EXPECT_TRUE(worker.finish());
    // The worker's release took the last retain of api, and freeing took that of other. Both
    // references go at once even off the main thread; only the browser's objects wait.
    EXPECT_EQ(api.use_count(), 1);
    EXPECT_EQ(other.use_count(), 1);
    EXPECT_EQ(host->deferred_releases(), deferred + 2);

    host->retainJSAPIPtr(api);
    host->freeRetainedObjects();
    EXPECT_EQ(api.use_count(), 1);
    EXPECT_EQ(host->deferred_releases(), deferred + 3);
}
