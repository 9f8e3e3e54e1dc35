// Page code inside member calls: getters of function hosts and callbacks, run while the
// scripting object checks them, call members again, replace the function host and ask for it.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/jskey_funchost_simple.h"
#include "scripting_page.h"

using tirov_test::call;
using tirov_test::calls_of;
using tirov_test::fake_host_ptr;
using tirov_test::fake_page_object;
using tirov_test::fake_page_object_ptr;
using tirov_test::make_page;
using tirov_test::on_worker;

typedef std::vector<std::string> texts;

namespace {

// A page object with getters: a read of a named property (GetProperty, or HasMethod, which
// reads it too) first runs the page code set for that name, once.
class object_with_getters : public fake_page_object {
public:
    object_with_getters(const std::string& name, const PF::BrowserHostPtr& host)
        : fake_page_object(name, host) {}

    void on_next_read(const std::string& name, const std::function<void()>& code) {
        m_getters[name] = code;
    }

    using fake_page_object::GetProperty;
    using fake_page_object::HasMethod;
    bool HasMethod(const std::string& name) const override {
        run_getter(name);
        return fake_page_object::HasMethod(name);
    }
    PF::variant GetProperty(const std::string& name) override {
        run_getter(name);
        return fake_page_object::GetProperty(name);
    }

private:
    void run_getter(const std::string& name) const {
        // Off the main thread the operation runs itself again there, where the getter runs.
        if (!isMainThread()) return;
        const auto found = m_getters.find(name);
        if (found == m_getters.end()) return;
        const std::function<void()> code = found->second;
        m_getters.erase(found);
        code();
    }
    bool isMainThread() const {
        const PF::BrowserHostPtr host = m_host.lock();
        return !host || host->isMainThread();
    }

    mutable std::map<std::string, std::function<void()>> m_getters;
};

typedef boost::shared_ptr<object_with_getters> object_with_getters_ptr;

// A page's function host whose object has getters.
struct funchost_with_getters {
    object_with_getters_ptr object;
    fake_page_object_ptr call, apply, release;

    funchost_with_getters(const std::string& name, const PF::BrowserHostPtr& host)
        : object(boost::make_shared<object_with_getters>(name, host)),
          call(fake_page_object::make(name + ".call", host)),
          apply(fake_page_object::make(name + ".apply", host)),
          release(fake_page_object::make(name + ".release", host)) {
        object->set("call_function", call);
        object->set("apply_function", apply);
        object->set("release_function", release);
    }
};

// Ends the test program when a test has not finished in time: a member that deadlocks fails
// its test in seconds instead of holding the run until CTest gives up.
class hang_guard {
public:
    explicit hang_guard(std::chrono::seconds limit)
        : m_watch([this, limit] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_finished.wait_for(lock, limit, [this] { return m_done; })) return;
              std::fprintf(stderr, "the test has not finished in %lld s: a call hangs\n",
                           static_cast<long long>(limit.count()));
              std::abort();
          }) {}
    ~hang_guard() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_finished.notify_all();
        m_watch.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    std::thread m_watch;
};

class page_code_in_a_member : public ::testing::Test {
protected:
    page_code_in_a_member()
        : host(make_page("http://trusted.test/")), api(tirov_test::make_api(host)) {}

    std::string install(const PF::JSObjectPtr& object, const PF::variant& simple = PF::variant(),
                        const PF::variant& callback = PF::variant()) {
        return call(api, "set_jskey_funchost", {object, simple, callback});
    }
    std::string installed() { return call(api, "get_jskey_funchost"); }

    hang_guard guard{std::chrono::seconds(30)};
    fake_host_ptr host;
    tirovAPIPtr api;
};

}  // namespace

TEST_F(page_code_in_a_member, a_function_host_replaced_while_it_checks_a_key_serves_the_key) {
    for (const bool simple : {false, true}) {
        SCOPED_TRACE(simple ? "simple" : "plain");
        funchost_with_getters first("first", host);
        funchost_with_getters second("second", host);
        if (simple) {
            // Installed without its apply function: the key's check fetches the functions again.
            first.object->RemoveProperty("apply_function");
            ASSERT_EQ(install(first.object, true), "nothing");
            first.object->set("apply_function", first.apply);
        } else {
            ASSERT_EQ(install(first.object), "nothing");
        }
        // The only owner of the checking host lets go of it during the check.
        first.object->on_next_read("apply_function",
                                   [&] { EXPECT_EQ(install(second.object), "nothing"); });
        EXPECT_EQ(call(api, "get_version", {"k"}), "\"1.1.0.0\"");
        EXPECT_EQ(installed(), "page:second");
        host->run_pending();
        // The key stays with the host that checked it.
        if (simple) {
            EXPECT_EQ(calls_of(*first.apply), texts{"[\"k\",[\"1.1.0.0\"]]"});
            EXPECT_EQ(calls_of(*first.release), texts{"[\"k\"]"});
        } else {
            EXPECT_EQ(calls_of(*first.object),
                      (texts{"apply_function[\"k\",[\"1.1.0.0\"]]", "release_function[\"k\"]"}));
        }
        EXPECT_TRUE(second.object->calls().empty());
        EXPECT_TRUE(second.apply->calls().empty());
    }
}

TEST_F(page_code_in_a_member, page_code_inside_a_check_may_ask_for_the_function_host) {
    funchost_with_getters before("before", host);
    funchost_with_getters plain("plain", host);
    funchost_with_getters simple("simple", host);
    const auto callback = boost::make_shared<object_with_getters>("callback", host);
    std::string seen;
    const auto ask = [&] { seen = installed(); };
    const struct {
        const char* what;
        std::function<void()> arm;
        std::function<std::string()> member;
        const char* outcome;
        const char* seen;
        const char* after;
    } cases[] = {
        {"the key check of an install", [&] { plain.object->on_next_read("apply_function", ask); },
         [&] { return install(plain.object, false, "k"); }, "nothing", "page:plain", "page:plain"},
        // The simple host fetches before it is installed.
        {"a simple host's fetch at its install",
         [&] { simple.object->on_next_read("call_function", ask); },
         [&] { return install(simple.object, true); }, "nothing", "page:before", "page:simple"},
        {"the check of a callback given to get_jskey_funchost",
         [&] { callback->on_next_read("apply", ask); },
         [&] { return call(api, "get_jskey_funchost", {callback}); }, "page:before", "page:before",
         "page:before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(install(before.object), "nothing");
        seen.clear();
        c.arm();
        EXPECT_EQ(c.member(), c.outcome);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(installed(), c.after);
    }
    host->run_pending();
    EXPECT_EQ(calls_of(*plain.object),
              (texts{"apply_function[\"k\",[]]", "release_function[\"k\"]"}));
    EXPECT_EQ(calls_of(*callback), texts{"[page:before]"});
}

TEST_F(page_code_in_a_member, installs_inside_installs_leave_the_last_one) {
    funchost_with_getters before("before", host);
    funchost_with_getters outer("outer", host);
    funchost_with_getters inner("inner", host);
    funchost_with_getters refused("refused", host);
    refused.object->RemoveProperty("release_function");
    funchost_with_getters bare("bare", host);
    bare.object->RemoveProperty("release_function");
    funchost_with_getters simple("simple", host);
    const auto installing = [&](const funchost_with_getters& h) {
        return [&] { EXPECT_EQ(install(h.object), "nothing"); };
    };
    const struct {
        const char* what;
        std::function<void()> arm;
        std::function<std::string()> member;
        const char* outcome;
        const char* after;
    } cases[] = {
        // Installed during the key check, after the outer install: the inner one stays.
        {"an install inside an install's key check",
         [&] { outer.object->on_next_read("apply_function", installing(inner)); },
         [&] { return install(outer.object, false, "k"); }, "nothing", "page:inner"},
        // A refused key fails the call; the host stays installed.
        {"a refused install", [] {}, [&] { return install(bare.object, false, "k"); },
         "script_error: jskey_funchost get release_function failed", "page:bare"},
        // Nor is anything undone when an install came inside: the inner one, the last, stays.
        {"an install inside a refused install",
         [&] { refused.object->on_next_read("apply_function", installing(inner)); },
         [&] { return install(refused.object, false, "k"); },
         "script_error: jskey_funchost get release_function failed", "page:inner"},
        // The simple host fetches first and is installed after the fetch.
        {"an install inside a simple host's fetch",
         [&] { simple.object->on_next_read("apply_function", installing(inner)); },
         [&] { return install(simple.object, true); }, "nothing", "page:simple"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(install(before.object), "nothing");
        c.arm();
        EXPECT_EQ(c.member(), c.outcome);
        EXPECT_EQ(installed(), c.after);
    }
    host->run_pending();
    // The outer install's key went through the outer host.
    EXPECT_EQ(calls_of(*outer.object),
              (texts{"apply_function[\"k\",[]]", "release_function[\"k\"]"}));
    EXPECT_TRUE(inner.object->calls().empty());
}

TEST_F(page_code_in_a_member, a_simple_host_fetches_without_its_lock) {
    funchost_with_getters page("page", host);
    page.object->RemoveProperty("release_function");
    tirov::jskey_funchost_simple simple(page.object);  // its fetch fails: no release function
    page.object->set("release_function", page.release);

    // Page code inside the next fetch calls the host again: on the main thread it fetches as
    // well; another thread meanwhile gets the last failure at once, without waiting for it.
    std::string nested, worker;
    page.object->on_next_read("call_function", [&] {
        worker = on_worker([&] { simple.apply_async({"worker", PF::VariantList()}); });
        nested = pf_test::ended([&] {
            simple.apply_async({"nested", PF::VariantList()});
            return PF::variant();
        });
    });
    simple.apply_async({"k", PF::VariantList{1}});
    EXPECT_EQ(nested, "nothing");
    EXPECT_EQ(worker, "script_error: jskey_funchost_simple get m_release_function failed");
    host->run_pending();
    EXPECT_EQ(calls_of(*page.apply), (texts{"[\"nested\",[]]", "[\"k\",[1]]"}));

    // A new host object: off the main thread nothing is fetched, and nothing reaches the page.
    funchost_with_getters other("other", host);
    simple.set_host(other.object);
    EXPECT_EQ(on_worker([&] { simple.release_async({"k"}); }),
              "script_error: jskey_funchost_simple functions not fetched");
    EXPECT_EQ(host->pending(), 0u);
    simple.release_async({"k"});
    host->run_pending();
    EXPECT_EQ(calls_of(*other.release), texts{"[\"k\"]"});
}
