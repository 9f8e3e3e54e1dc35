/*
 * Tests the browser host, the module's way to call the browser for one plug-in instance: its
 * answers without a browser table and after shutdown, its window, document and element, its
 * page-visible objects, the release of page objects across threads, scheduled calls and proxy
 * settings. Most tests make a second host on the fixture's page and shut that one down, so the
 * fixture's own host stays usable to observe the result. Reference counts of page objects are the
 * main evidence: a baseline is taken, handles are made or dropped, and the count must move by
 * exactly that number.
 */
#include "NpapiCore/NpapiBrowserHost.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "NpapiCore/NPObjectAPI.h"
#include "NpapiCore/NpapiPluginModule.h"
#include "ScriptingCore/DOM/Window.h"
#include "bridge_api.h"
#include "bridge_fixture.h"

namespace bridge_test {
namespace {

using PF::Npapi::NpapiBrowserHost;
using PF::Npapi::NpapiBrowserHostPtr;
using PF::Npapi::NPObjectAPI;

// Both overloads turn an answer into text, so that wrappers with different result types fit one
// table. NPERR_GENERIC_ERROR reads as "1".
std::string answer(NPError e) {
    return std::to_string(e);
}
std::string answer(bool b) {
    return b ? "true" : "false";
}

// Every per-instance wrapper with the answer it gives when the browser offers no entry.
struct wrapper_case {
    // Named in the failure message, since the lambdas themselves can't be told apart there.
    const char* name;
    std::function<std::string(const NpapiBrowserHost&)> call;
    // Expected in two situations, before the module has a browser table and after the host's
    // shutdown, so one table serves both tests.
    const char* missing;
};

const std::vector<wrapper_case>& wrapper_cases() {
    // An object without a class and an empty value, enough to get past a null check. They are
    // static because lambdas can use static locals without capturing them and the table outlives
    // this call.
    static NPObject object{nullptr, 1};
    static NPVariant value;
    // Built on the first call and then shared. A new wrapper needs a row here with the answer it
    // gives when the browser can't be asked.
    static const std::vector<wrapper_case> cases = {
        {"GetURL", [](const NpapiBrowserHost& h) { return answer(h.GetURL("u", nullptr)); }, "1"},
        {"GetURLNotify",
         [](const NpapiBrowserHost& h) { return answer(h.GetURLNotify("u", nullptr, nullptr)); },
         "1"},
        {"PostURL",
         [](const NpapiBrowserHost& h) { return answer(h.PostURL("u", nullptr, 0, "", false)); },
         "1"},
        {"PostURLNotify",
         [](const NpapiBrowserHost& h) {
             return answer(h.PostURLNotify("u", nullptr, 0, "", false, nullptr));
         },
         "1"},
        {"RequestRead",
         [](const NpapiBrowserHost& h) { return answer(h.RequestRead(nullptr, nullptr)); }, "1"},
        {"NewStream",
         [](const NpapiBrowserHost& h) { return answer(h.NewStream(nullptr, nullptr, nullptr)); },
         "1"},
        {"Write",
         [](const NpapiBrowserHost& h) { return std::to_string(h.Write(nullptr, 0, nullptr)); },
         "0"},
        {"DestroyStream",
         [](const NpapiBrowserHost& h) { return answer(h.DestroyStream(nullptr, 0)); }, "1"},
        {"GetValue",
         [](const NpapiBrowserHost& h) {
             // Only the error code is compared; the output variables in these rows just give the
             // wrapper somewhere to write.
             NPBool b = 0;
             return answer(h.GetValue(NPNVjavascriptEnabledBool, &b));
         },
         "1"},
        {"SetValue",
         [](const NpapiBrowserHost& h) {
             return answer(h.SetValue(NPPVpluginWindowBool, nullptr));
         },
         "1"},
        {"UserAgent",
         [](const NpapiBrowserHost& h) { return std::string(h.UserAgent() ? "text" : "null"); },
         "null"},
        {"CreateObject",
         [](const NpapiBrowserHost& h) {
             return std::string(h.CreateObject(nullptr) ? "object" : "null");
         },
         "null"},
        {"Invoke",
         [](const NpapiBrowserHost& h) {
             return answer(h.Invoke(&object, nullptr, nullptr, 0, &value));
         },
         "false"},
        {"InvokeDefault",
         [](const NpapiBrowserHost& h) {
             return answer(h.InvokeDefault(&object, nullptr, 0, &value));
         },
         "false"},
        {"Evaluate",
         [](const NpapiBrowserHost& h) { return answer(h.Evaluate(&object, nullptr, &value)); },
         "false"},
        {"GetProperty",
         [](const NpapiBrowserHost& h) { return answer(h.GetProperty(&object, nullptr, &value)); },
         "false"},
        {"SetProperty",
         [](const NpapiBrowserHost& h) { return answer(h.SetProperty(&object, nullptr, &value)); },
         "false"},
        {"RemoveProperty",
         [](const NpapiBrowserHost& h) { return answer(h.RemoveProperty(&object, nullptr)); },
         "false"},
        {"HasProperty",
         [](const NpapiBrowserHost& h) { return answer(h.HasProperty(&object, nullptr)); },
         "false"},
        {"HasMethod",
         [](const NpapiBrowserHost& h) { return answer(h.HasMethod(&object, nullptr)); }, "false"},
        {"Enumerate",
         [](const NpapiBrowserHost& h) {
             NPIdentifier* ids = nullptr;
             uint32_t count = 0;
             return answer(h.Enumerate(&object, &ids, &count));
         },
         "false"},
        {"Construct",
         [](const NpapiBrowserHost& h) { return answer(h.Construct(&object, nullptr, 0, &value)); },
         "false"},
        {"ScheduleTimer",
         [](const NpapiBrowserHost& h) {
             return std::to_string(h.ScheduleTimer(10, false, nullptr));
         },
         "0"},
        {"GetValueForURL",
         [](const NpapiBrowserHost& h) {
             char* text = nullptr;
             uint32_t length = 0;
             return answer(h.GetValueForURL(NPNURLVProxy, "http://x.test/", &text, &length));
         },
         "8"},
        {"SetValueForURL",
         [](const NpapiBrowserHost& h) {
             return answer(h.SetValueForURL(NPNURLVCookie, "http://x.test/", "", 0));
         },
         "8"},
        {"GetAuthenticationInfo",
         [](const NpapiBrowserHost& h) {
             return answer(h.GetAuthenticationInfo("http", "x.test", 80, "basic", "r", nullptr,
                                                   nullptr, nullptr, nullptr));
         },
         "8"},
        {"SetException",
         [](const NpapiBrowserHost& h) { return answer(h.SetException(&object, "e")); }, "false"},
        // Wrappers with no answer: nothing must be called.
        {"the others",
         [](const NpapiBrowserHost& h) {
             // These return nothing, so the row passes when control gets past all of them. A call
             // through a missing table entry would crash before the return.
             NPRect rect{0, 0, 1, 1};
             h.SetStatus("s");
             h.InvalidateRect(&rect);
             h.InvalidateRect2(rect);
             h.InvalidateRegion(nullptr);
             h.ForceRedraw();
             h.PushPopupsEnabledState(true);
             h.PopPopupsEnabledState();
             h.UnscheduleTimer(1);
             return std::string("nothing");
         },
         "nothing"},
    };
    return cases;
}

// A plain TEST without the fixture: there is no page and no browser here, just a module that was
// never given a table.
TEST(NpapiBrowserHost_table, answers_fixed_values_before_it_has_a_browser_table) {
    PF::Npapi::NpapiPluginModule module;
    NPP_t npp{nullptr, nullptr};
    // Made directly from the module and an empty instance, which is the state before any browser
    // has introduced itself.
    const auto host = boost::make_shared<NpapiBrowserHost>(&module, &npp);
    for (const wrapper_case& c : wrapper_cases()) EXPECT_EQ(c.call(*host), c.missing) << c.name;
    // With no user agent to look at, none of the three browsers may be claimed.
    EXPECT_FALSE(host->isChrome() || host->isFirefox() || host->isSafari());
}

// The counts are read through the fixture's own host, which stays up while the tests shut others
// down.
class browser_host : public bridge_fixture {
protected:
    // The window's reference count as the browser keeps it.
    uint32_t window_references() const { return references(host()->windowObject()->getNPObject()); }
    // Drops the last reference to `handle` on a thread of its own.
    static void drop_on_worker(PF::JSObjectPtr& handle) {
        // Callers must pass the last reference. If another copy existed, the handle would not end
        // on the worker and there would be nothing to queue.
        boost::thread worker([moved = std::move(handle)]() mutable { moved.reset(); });
        // After the join the handle has ended for certain, so callers can compare counts straight
        // away.
        worker.join();
    }
};

TEST_F(browser_host, answers_fixed_values_after_shutdown) {
    const NpapiBrowserHostPtr other = other_host(page().browser());
    // The host's own answer: a request into a frame is refused.
    EXPECT_EQ(answer(other->GetURL("u", "_self")), "1");
    other->shutdown();
    // The browser's table is still complete here, so these answers come from the shutdown and not
    // from missing entries.
    for (const wrapper_case& c : wrapper_cases()) EXPECT_EQ(c.call(*other), c.missing) << c.name;
}

// Once the instance has gone (the host shut down, maybe by page script that a call still on
// the stack ran) no browser object crosses either way: none is made, retained or handed out
// again, and no page object gets a handle. Plain values still cross.
TEST_F(browser_host, after_shutdown_no_object_crosses_either_way) {
    const NpapiBrowserHostPtr other = other_host(page().browser());
    const bridge_api::ptr api = bridge_api::make();
    // One reference now belongs to the test; it is the yardstick for "not handed out again" below
    // and is given back at the end.
    NPObject* wrapper = other->getJSAPIWrapper(api, false);  // handed out before the end
    ASSERT_NE(wrapper, nullptr);
    other->shutdown();
    NPObject* window = host()->windowObject()->getNPObject();
    const uint32_t window_refs = references(window);

    EXPECT_EQ(other->getJSAPIWrapper(api, false), nullptr);
    // Still 1: the request after the shutdown did not add a reference to the existing object
    // before answering null.
    EXPECT_EQ(references(wrapper), 1u) << "handed out again";
    // Lists and maps belong here because they cross as page arrays and page objects, which would
    // have to be made in the browser.
    const std::pair<const char*, PF::variant> objects[] = {
        {"scriptable object", PF::variant(PF::JSAPIPtr(api))},
        {"weak scriptable object", PF::variant(PF::JSAPIWeakPtr(api))},
        {"page object", PF::variant(PF::JSObjectPtr(host()->windowObject()))},
        {"list", PF::variant(PF::VariantList{1})},
        {"map", PF::variant(PF::VariantMap{{"a", 1}})},
    };
    for (const auto& o : objects) {
        NPVariant result = none();
        try {
            // Must throw. A silent null or void would look to the caller like a converted value.
            other->getNPVariant(&result, o.second);
            ADD_FAILURE() << o.first << " crossed";
        } catch (const PF::script_error& e) {
            EXPECT_STREQ(e.what(), "The plug-in instance is gone") << o.first;
        }
        // After the throw the result is still void, so a caller has nothing to release.
        EXPECT_EQ(result.type, NPVariantType_Void) << o.first;
    }
    NPVariant page_value = object(window);
    try {
        other->getVariant(&page_value);
        ADD_FAILURE() << "a page object got a handle";
    } catch (const PF::script_error& e) {
        EXPECT_STREQ(e.what(), "The plug-in instance is gone");
    }
    // The refused page object was not retained on the way either.
    EXPECT_EQ(references(window), window_refs);

    // Numbers and text need no object of the browser, so they are converted even now.
    NPVariant number = none();
    other->getNPVariant(&number, PF::variant(5));
    EXPECT_EQ(take(number), "Int32 5");
    NPVariant text_value = text("t");
    EXPECT_EQ(other->getVariant(&text_value).convert_cast<std::string>(), "t");
    // Goes through the fixture's host, as the one that made the object has been shut down.
    host()->ReleaseObject(wrapper);
}

TEST_F(browser_host, holds_the_window_the_document_and_the_plugin_element) {
    // An ASSERT, because the lines below read through these three pointers.
    ASSERT_TRUE(host()->windowObject() && host()->documentObject() && host()->elementObject());
    // The page's own location.href, the reference for two other routes to the same address:
    // document.URL and the DOM wrapper.
    const std::string href = host()
                                 ->windowObject()
                                 ->GetProperty("location")
                                 .convert_cast<PF::JSObjectPtr>()
                                 ->GetProperty("href")
                                 .convert_cast<std::string>();
    EXPECT_EQ(host()->documentObject()->GetProperty("URL").convert_cast<std::string>(), href);
    EXPECT_EQ(host()->elementObject()->GetProperty("tagName").convert_cast<std::string>(),
              "OBJECT");
    // And as the DOM wrappers.
    EXPECT_EQ(host()->getDOMWindow()->getLocation(), href);
    EXPECT_TRUE(host()->getDOMDocument());
    EXPECT_TRUE(host()->getDOMElement());
    // UserAgent gives a C string; with a std::string on the other side the text is compared and
    // not the pointers.
    EXPECT_EQ(host()->UserAgent(), std::string("tirov_host/1.1 (X11; Linux x86_64)"));
    EXPECT_FALSE(host()->isChrome() || host()->isFirefox() || host()->isSafari());
}

// A browser that gives no window or element: nothing reads through a null object, and what
// needs the window says so.
TEST_F(browser_host, without_window_or_element_nothing_is_read_through_a_null_object) {
    // Two ways to give nothing: `refusing` reports an error, while `silent` reports success
    // without writing the output. In the second case the host can notice only by looking at the
    // pointer itself.
    NPNetscapeFuncs refusing = page().browser();
    refusing.getvalue = [](NPP, NPNVariable, void*) -> NPError { return NPERR_GENERIC_ERROR; };
    NPNetscapeFuncs silent = page().browser();
    silent.getvalue = [](NPP, NPNVariable, void*) -> NPError { return NPERR_NO_ERROR; };
    for (const NPNetscapeFuncs* table : {&refusing, &silent}) {
        const NpapiBrowserHostPtr other = other_host(*table);
        EXPECT_FALSE(other->windowObject() || other->elementObject() || other->documentObject());
        // Each accessor throws a message naming what it lacked. A missing element is reported with
        // the window's message, and only the document has one of its own.
        const std::vector<std::pair<std::function<void()>, const char*>> refused = {
            {[&] { other->evaluateJavaScript("1"); }, "Cannot find HTML window"},
            {[&] { other->getDOMWindow(); }, "Cannot find HTML window"},
            {[&] { other->getDOMElement(); }, "Cannot find HTML window"},
            {[&] { other->getDOMDocument(); }, "Cannot find HTML document"},
        };
        for (const auto& r : refused) {
            try {
                r.first();
                ADD_FAILURE() << "no " << r.second;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), r.second);
            }
        }
        // This one does not throw: it reports with -1 that nothing was scheduled.
        EXPECT_EQ(other->delayedInvoke(0, host()->windowObject(), PF::VariantList()), -1);
        NPVariant result = none();
        try {
            // A list is made with the page's own Array, which is reached through the window.
            other->getNPVariant(&result, PF::VariantList{1});
            ADD_FAILURE() << "made a page array without a window";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Cannot find HTML window");
        }
        EXPECT_EQ(result.type, NPVariantType_Void);
        other->shutdown();
    }
}

TEST_F(browser_host, evaluates_script_in_the_page) {
    host()->evaluateJavaScript("window.answer = 6 * 7;");
    EXPECT_EQ(host()->windowObject()->GetProperty("answer").convert_cast<int>(), 42);

    NPNetscapeFuncs table = page().browser();
    // An entry the browser does not offer is null in the table. The host has to throw in that case
    // and not call through it.
    table.evaluate = nullptr;
    const NpapiBrowserHostPtr other = other_host(table);
    EXPECT_THROW(other->evaluateJavaScript("window.answer = 1;"), PF::script_error);
    // Still 42 and not 1, so the second script never ran.
    EXPECT_EQ(host()->windowObject()->GetProperty("answer").convert_cast<int>(), 42);
    other->shutdown();
}

TEST_F(browser_host, gives_one_page_visible_object_per_scriptable_object) {
    bridge_api::ptr api = bridge_api::make();
    NPObject* first = host()->getJSAPIWrapper(api, false);
    NPObject* second = host()->getJSAPIWrapper(api, false);
    EXPECT_EQ(first, second);
    // One object, but each request adds a reference, so each needs its own ReleaseObject.
    EXPECT_EQ(references(first), 2u);
    host()->ReleaseObject(first);
    host()->ReleaseObject(second);
    // Gone with the browser's last reference: a new one is made.
    NPObject* third = host()->getJSAPIWrapper(api, true);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(references(third), 1u);
    host()->ReleaseObject(third);
}

TEST_F(browser_host, a_handle_let_go_of_elsewhere_is_released_on_the_main_thread) {
    const uint32_t before = window_references();
    // The handle takes one reference to the window for itself, and the test follows that one.
    PF::JSObjectPtr handle =
        boost::make_shared<NPObjectAPI>(host()->windowObject()->getNPObject(), host());
    EXPECT_EQ(window_references(), before + 1);
    drop_on_worker(handle);
    EXPECT_EQ(window_references(), before + 1);  // queued: no browser call off the main thread
    // Works off the queue on this thread, and only now does the browser see the release.
    host()->DoDeferredRelease();
    EXPECT_EQ(window_references(), before);
}

TEST_F(browser_host, shutdown_releases_what_is_still_queued) {
    const NpapiBrowserHostPtr other = other_host(page().browser());
    // Taken after `other` was made, so it includes that host's own window reference.
    const uint32_t before = window_references();
    PF::JSObjectPtr handle =
        boost::make_shared<NPObjectAPI>(host()->windowObject()->getNPObject(), other);
    drop_on_worker(handle);
    EXPECT_EQ(window_references(), before + 1);
    other->shutdown();
    // With a baseline of 5 the count is 6 while the handle waits in the queue. The shutdown then
    // releases the queued one and the host's own, which leaves 4.
    EXPECT_EQ(window_references(), before - 1);  // its own window handle went too
}

TEST_F(browser_host, the_host_releases_what_was_queued_after_its_shutdown) {
    // The last reference to the host may itself go on either thread, and the queue must be worked
    // off in both cases.
    for (const bool last_reference_on_worker : {false, true}) {
        NpapiBrowserHostPtr other = other_host(page().browser());
        PF::JSObjectPtr handle =
            boost::make_shared<NPObjectAPI>(host()->windowObject()->getNPObject(), other);
        other->shutdown();
        // Taken after the shutdown, so the host's own reference is no longer in it but the
        // handle's still is.
        const uint32_t before = window_references();
        drop_on_worker(handle);
        // Unchanged: the handle has ended, but its release waits in a queue that the finished
        // shutdown will not visit again.
        EXPECT_EQ(window_references(), before);
        if (last_reference_on_worker) {
            // The host now ends on the worker, where the browser must not be called, so the
            // release reaches the browser through the main thread's loop.
            boost::thread worker([moved = std::move(other)]() mutable { moved.reset(); });
            worker.join();
            EXPECT_TRUE(page().pump_until([&] { return window_references() == before - 1; }));
        } else {
            // On the main thread the host's end releases the queued object at once, without any
            // pumping.
            other.reset();
        }
        EXPECT_EQ(window_references(), before - 1) << last_reference_on_worker;
    }
}

// Page objects the module still holds when its instance goes (a callback and a function host
// kept by a worker that cannot end) are released by the instance's shutdown, on the main thread.
// The holder keeps an empty handle: when it wakes, its calls reach nothing, whether the host is
// still there or gone, and letting go of the handle releases nothing twice.
TEST_F(browser_host, shutdown_releases_the_page_objects_a_worker_still_holds) {
    // Both functions raise one counter, so any call that still got through would show as a value
    // other than 0.
    evaluate(
        "window.calls = 0;"
        "window.callback = function() { calls++; };"
        "window.funchost = {apply_function: function() { calls++; }};");
    // The page's own handles keep the objects alive throughout.
    const auto page_handle = [this](const char* name) {
        return host()->windowObject()->GetProperty(name).convert_cast<PF::JSObjectPtr>();
    };
    const PF::JSObjectPtr page_handles[] = {page_handle("callback"), page_handle("funchost")};
    // Raw pointers, kept for counting only; they add no reference, and the page handles above keep
    // them valid.
    NPObject* const page_objects[] = {
        boost::static_pointer_cast<NPObjectAPI>(page_handles[0])->getNPObject(),
        boost::static_pointer_cast<NPObjectAPI>(page_handles[1])->getNPObject(),
    };
    // In the first round the host object outlives its shutdown, in the second it is gone before
    // the worker wakes.
    for (const bool host_kept : {true, false}) {
        NpapiBrowserHostPtr other = other_host(page().browser());
        std::vector<uint32_t> before;
        std::vector<PF::JSObjectPtr> held;  // as a worker holds them
        for (NPObject* o : page_objects) {
            before.push_back(references(o));
            NPVariant value = object(o);  // lent by the browser, as a member's argument
            // A handle handed out by getVariant is one the host can find again at its shutdown; it
            // adds one reference.
            held.push_back(other->getVariant(&value).convert_cast<PF::JSObjectPtr>());
            EXPECT_EQ(references(o), before.back() + 1);
        }
        other->shutdown();
        for (std::size_t i = 0; i < held.size(); ++i) {
            // Back at the baseline although `held` still has the handles, so it was the shutdown
            // that released the objects.
            EXPECT_EQ(references(page_objects[i]), before[i]) << i << " still held";
            EXPECT_EQ(boost::static_pointer_cast<NPObjectAPI>(held[i])->getNPObject(), nullptr);
        }
        EXPECT_THROW(held[0]->Invoke("", PF::VariantList()), PF::script_error);
        // Has to come before the worker starts, so that its calls find no host at all in this
        // round.
        if (!host_kept) other.reset();

        // The worker wakes, calls back and lets go.
        int refused = 0;
        // The handles move to the worker, which then owns them alone. `refused` is shared by
        // reference and read here only after the join.
        boost::thread worker([&refused, handles = std::move(held)]() mutable {
            // An empty name calls the callback itself; the function host is called through its
            // named member.
            const std::pair<std::size_t, const char*> calls[] = {{0, ""}, {1, "apply_function"}};
            for (const auto& c : calls) {
                try {
                    // With the host still there the call is accepted and later reaches nothing;
                    // without it the call throws. In neither case may the page's counter move.
                    handles[c.first]->InvokeAsync(c.second, PF::VariantList{1});
                } catch (const std::runtime_error&) {
                    ++refused;  // "Cannot invoke asynchronously": the host has gone
                }
            }
            // The handles end on the worker. If one still had its object, this would queue a
            // second release, and the counts below would fall short of the baseline.
            handles.clear();
        });
        worker.join();
        // The condition is never met, so the loop runs for the whole 100 ms and gives a late call
        // or release the time to show itself.
        page().pump_until([] { return false; }, std::chrono::milliseconds(100));
        // Both calls are refused when the host is gone, which makes 2.
        EXPECT_EQ(refused, host_kept ? 0 : 2);
        EXPECT_EQ(host()->windowObject()->GetProperty("calls").convert_cast<int>(), 0) << host_kept;
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(references(page_objects[i]), before[i]) << i << " after the worker let go";
    }
}

TEST_F(browser_host, schedules_calls_for_the_main_thread_until_it_shuts_down) {
    const NpapiBrowserHostPtr other = other_host(page().browser());
    int runs = 0;
    // The browser takes a plain function and one data pointer, so the counter travels as void* and
    // is cast back.
    const auto count = [](void* data) { ++*static_cast<int*>(data); };
    EXPECT_TRUE(other->_scheduleAsyncCall(count, &runs));
    EXPECT_EQ(runs, 0);  // never inside the call
    // `runs` is a local, so the call has to run before the test leaves this scope. It runs on this
    // thread inside the pumping, so the counter needs no lock.
    EXPECT_TRUE(page().pump_until([&] { return runs == 1; }));
    other->shutdown();
    // Once shut down the host must refuse openly. A false answer tells the caller that its data
    // will not be used and remains its own to free.
    EXPECT_FALSE(other->_scheduleAsyncCall(count, &runs));
}

// --- proxy answers: each case runs a page of its own, with the host answering `proxy` ---

struct proxy_case {
    // An empty string differs from null: it is an answer that names no proxy, and the system is
    // not asked then.
    const char* answer;  // null: the browser cannot answer
    const char* url;
    // What DetectProxySettings must return; when false, the caller's map has to stay as it was.
    bool found;
    const char* settings;  // "type hostname port", or what stays
};
// The first entry decides: with a.test:1 before b.test:2 the result is a.test, and a leading
// DIRECT means no proxy even if PROXY follows. PROXY takes its type from the scheme of the
// address, so the same answer gives http or https; SOCKS becomes "socks", and HTTPS stays as
// written. Spaces around the parts are skipped, and an entry without a host or a port counts as
// not found.
const proxy_case proxy_cases[] = {
    {"PROXY proxy.test:3128", "http://x.test/", true, "http proxy.test 3128"},
    {"PROXY proxy.test:3128", "https://x.test/", true, "https proxy.test 3128"},
    {"PROXY   proxy.test:3128", "http://x.test/", true, "http proxy.test 3128"},
    {"SOCKS socks.test:1080", "http://x.test/", true, "socks socks.test 1080"},
    {"HTTPS secure.test:443", "http://x.test/", true, "HTTPS secure.test 443"},
    {"PROXY a.test:1; PROXY b.test:2; DIRECT", "http://x.test/", true, "http a.test 1"},
    {"  PROXY a.test:8080 ;DIRECT", "http://x.test/", true, "http a.test 8080"},
    {"DIRECT", "http://x.test/", false, "kept"},
    {"DIRECT; PROXY a.test:1", "http://x.test/", false, "kept"},
    {"PROXY", "http://x.test/", false, "kept"},
    {"PROXY a.test", "http://x.test/", false, "kept"},
    {"PROXY a.test:", "http://x.test/", false, "kept"},
    {"", "http://x.test/", false, "kept"},
    {nullptr, "http://x.test/", true, "http system.test 8080"},  // the system's settings
};

std::string settings_text(const std::map<std::string, std::string>& settings) {
    // With a type set, the other two keys must be there as well: `at` throws on a missing one, and
    // the test fails.
    if (settings.count("type"))
        return settings.at("type") + " " + settings.at("hostname") + " " + settings.at("port");
    // The "keep" entry put in by the test tells a map left alone from one that was emptied.
    return settings.count("keep") ? "kept" : "cleared";
}

TEST(NpapiBrowserHost_proxy, reads_the_browsers_answer_and_falls_back_on_the_system) {
    // Set for the whole process and removed at the end, so that later tests don't find it.
    setenv("http_proxy", "http://system.test:8080", 1);
    for (const proxy_case& c : proxy_cases) {
        tirov_host::host_options options;
        // For the null row has_proxy keeps its default, and the browser then has no answer to
        // give.
        if (c.answer) {
            options.has_proxy = true;
            options.proxy = c.answer;
        }
        // The options are fixed when a page run starts, so each case needs a run of its own.
        page_run run(std::string(), options);
        // Seeded with one entry to show whether a failed detection touches the caller's map.
        std::map<std::string, std::string> settings{{"keep", "me"}};
        const bool found = run.instance().host->DetectProxySettings(settings, c.url);
        const std::string name = c.answer ? c.answer : "(no answer)";
        EXPECT_EQ(found, c.found) << name;
        EXPECT_EQ(settings_text(settings), c.settings) << name;
        // The run must also end with 0; its output is added to the message for the case that it
        // does not.
        EXPECT_EQ(run.finish(), 0) << name << run.output();
    }
    // A browser too old to answer: the system's settings.
    tirov_host::host_options old;
    old.table_version = 15;
    old.has_proxy = true;
    // This browser does have a proxy set, so system.test in the result shows that the host did not
    // use the browser's answer.
    old.proxy = "PROXY browser.test:1";
    page_run run(std::string(), old);
    std::map<std::string, std::string> settings;
    EXPECT_TRUE(run.instance().host->DetectProxySettings(settings, "http://x.test/"));
    EXPECT_EQ(settings_text(settings), "http system.test 8080");
    EXPECT_EQ(run.finish(), 0) << run.output();
    unsetenv("http_proxy");
}

}  // namespace
}  // namespace bridge_test
