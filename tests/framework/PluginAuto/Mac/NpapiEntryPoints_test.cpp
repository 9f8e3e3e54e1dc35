// The module's entry points as a browser calls them: the exported three, then the NPP entries
// with their error numbers, and what each does when something inside fails.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/optional/optional_io.hpp>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>

#include "NpapiCore/NpapiPlugin.h"
#include "NpapiCore/NpapiPluginModule.h"
#include "PluginAuto/Mac/ModuleShutdown.h"
#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/Mac/OneShotManager.h"
#include "module_fixture.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/wait_until.h"

namespace {

using module_test::module_fixture;
using module_test::test_core;
using module_test::test_factory;
using PF::Npapi::NpapiPluginModule;

// The probe's callback. queue_takes needs a function to queue, and withdraws the call again before
// it returns.
void never_runs(void* ran) {
    *static_cast<bool*>(ran) = true;
}

// Whether the main-thread queue still takes calls for the instance.
bool queue_takes(NPP npp) {
    PF::OneShotManager& queue = PF::OneShotManager::getInstance();
    // The answer comes from the count alone: a call the queue takes raises it, say from 0 to 1,
    // and a refused one leaves it as it was.
    const int before = queue.pendingCount();
    // The queue is handed this flag's address, so the flag is static and stays valid however long
    // a queued call might keep the pointer.
    static bool ran = false;
    queue.npp_scheduleAsyncCallback(npp, &never_runs, &ran);
    const bool taken = queue.pendingCount() > before;
    // The withdrawal names the instance and not the single probe, so use this helper only where
    // the test no longer needs calls queued for that instance.
    if (taken) queue.npp_unregister(npp);  // drops the probe
    return taken;
}

// The table is zeroed first, so an entry that is not null afterwards was written by the module,
// and gotfocus shows that it stops after its own thirteen.
TEST(module_entry_points, fill_the_thirteen_npp_entries_and_nothing_else) {
    test_factory::get().reset();
    NPPluginFuncs funcs;
    std::memset(&funcs, 0, sizeof funcs);
    funcs.size = sizeof funcs;
    // Marks in fields that are the browser's to fill: the version and javaClass must come back
    // just as they went in, though javaClass lies between entries that the module does write.
    funcs.version = 0x1234;
    int sentinel = 0;
    funcs.javaClass = &sentinel;
    ASSERT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
    EXPECT_EQ(funcs.size, sizeof funcs);
    EXPECT_EQ(funcs.version, 0x1234);
    EXPECT_EQ(funcs.javaClass, &sentinel);
    EXPECT_EQ(funcs.newp, &NpapiPluginModule::NPP_New);
    EXPECT_EQ(funcs.destroy, &NpapiPluginModule::NPP_Destroy);
    EXPECT_EQ(funcs.setwindow, &NpapiPluginModule::NPP_SetWindow);
    EXPECT_EQ(funcs.newstream, &NpapiPluginModule::NPP_NewStream);
    EXPECT_EQ(funcs.destroystream, &NpapiPluginModule::NPP_DestroyStream);
    EXPECT_EQ(funcs.asfile, &NpapiPluginModule::NPP_StreamAsFile);
    EXPECT_EQ(funcs.writeready, &NpapiPluginModule::NPP_WriteReady);
    EXPECT_EQ(funcs.write, &NpapiPluginModule::NPP_Write);
    EXPECT_EQ(funcs.print, &NpapiPluginModule::NPP_Print);
    EXPECT_EQ(funcs.event, &NpapiPluginModule::NPP_HandleEvent);
    EXPECT_EQ(funcs.urlnotify, &NpapiPluginModule::NPP_URLNotify);
    EXPECT_EQ(funcs.getvalue, &NpapiPluginModule::NPP_GetValue);
    EXPECT_EQ(funcs.setvalue, &NpapiPluginModule::NPP_SetValue);
    EXPECT_EQ(funcs.gotfocus, nullptr);

    // An older browser's shorter structure is not written past its end.
    NPPluginFuncs shorter;
    std::memset(&shorter, 0, sizeof shorter);
    // The size ends just where urlnotify begins. The last entry that fits whole is event, which is
    // filled; urlnotify and getvalue lie beyond the end and keep the zeros of the memset.
    shorter.size = offsetof(NPPluginFuncs, urlnotify);
    ASSERT_EQ(NP_GetEntryPoints(&shorter), NPERR_NO_ERROR);
    EXPECT_EQ(shorter.event, &NpapiPluginModule::NPP_HandleEvent);
    EXPECT_EQ(shorter.urlnotify, nullptr);
    EXPECT_EQ(shorter.getvalue, nullptr);

    // A missing table is refused by either call. The shutdown then ends the module that the first
    // NP_GetEntryPoints started, which is why no live module is left at the end.
    EXPECT_EQ(NP_GetEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    EXPECT_EQ(NP_Initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(NpapiPluginModule::liveModules(), 0);
}

// Follows the factory's two counters through a load, three shutdowns and a second load. Only the
// shutdown that finds a module may raise the deinitialize count; the others still have to answer
// without an error.
TEST(module_entry_points, global_deinitialisation_runs_once_however_often_the_browser_shuts_down) {
    test_factory& factory = test_factory::get();
    factory.reset();
    module_test::fake_browser browser;
    NPPluginFuncs funcs{};
    funcs.size = sizeof funcs;
    ASSERT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
    ASSERT_EQ(NP_Initialize(&browser.table), NPERR_NO_ERROR);
    // Both NP_GetEntryPoints and NP_Initialize have been called by now. A count of 1 shows that
    // the second call found the module of the first instead of starting another.
    EXPECT_EQ(factory.initialized, 1);  // one browser image: one module
    EXPECT_EQ(NpapiPluginModule::liveModules(), 1);

    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(factory.deinitialized, 1);
    // Logging has stopped: the later calls log nothing, and log4cplus has nothing to complain of.
    testing::internal::CaptureStderr();
    // With no module left these two calls have nothing to undo, so the count stays at 1 and
    // nothing may appear on stderr.
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(factory.deinitialized, 1);
    EXPECT_EQ(NpapiPluginModule::liveModules(), 0);

    // Loaded again: everything starts again.
    ASSERT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
    // NP_GetEntryPoints alone is enough to start the module again: the count goes from 1 to 2
    // without a new NP_Initialize.
    EXPECT_EQ(factory.initialized, 2);
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(factory.deinitialized, 2);
}

TEST(module_entry_points, the_first_module_starts_the_parts_after_the_global_start) {
    test_factory& factory = test_factory::get();
    factory.reset();
    module_test::journal written;
    // The list is in stopping order, uploads first. Starting runs through it backwards, so
    // devices, the last entry, starts first and uploads last.
    for (const char* name : {"uploads", "workers", "devices"})
        factory.parts.push_back(boost::make_shared<module_test::journal_part>(name, written));
    factory.on_initialize = [&written] { written.push_back("initialize"); };
    NPPluginFuncs funcs{};
    funcs.size = sizeof funcs;
    ASSERT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
    ASSERT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);  // the same module: nothing again
    // The last to stop starts first.
    EXPECT_EQ(written, (module_test::journal{"initialize", "devices start", "workers start",
                                             "uploads start"}));
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    // The factory outlives this test, while its parts and on_initialize refer to the local
    // journal. The reset therefore comes before the journal goes out of scope.
    factory.reset();
}

TEST(module_entry_points, a_failing_global_start_answers_an_error_and_is_tried_again) {
    test_factory& factory = test_factory::get();
    factory.reset();
    factory.fail_initialize = true;
    NPPluginFuncs funcs{};
    funcs.size = sizeof funcs;
    EXPECT_EQ(NP_GetEntryPoints(&funcs), NPERR_GENERIC_ERROR);
    EXPECT_EQ(NpapiPluginModule::liveModules(), 0);
    factory.fail_initialize = false;
    EXPECT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
    // Two starts were asked for and one is counted, so the failed one left no trace in the
    // counter. The single deinitialize below matches the one start that succeeded.
    EXPECT_EQ(factory.initialized, 1);
    EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    EXPECT_EQ(factory.deinitialized, 1);
}

// The process's threads now.
std::set<std::string> thread_ids() {
    // Linux lists each thread of the process as a directory named by its id; the names with a
    // leading dot are the directory itself and its parent. If the directory cannot be opened, the
    // set is empty.
    std::set<std::string> ids;
    const std::unique_ptr<DIR, int (*)(DIR*)> tasks(opendir("/proc/self/task"), closedir);
    while (const dirent* entry = tasks ? readdir(tasks.get()) : nullptr)
        if (entry->d_name[0] != '.') ids.insert(entry->d_name);
    return ids;
}

// One way for a start to fail. The field undone holds the whole journal expected after the failed
// request, the steps that did start included, not only those that take them back.
struct failed_start_case {
    const char* what;
    bool fail_initialize;
    const char* failing_part;  // whose start throws; null for none
    module_test::journal undone;
};

// A start that fails after logging started leaves nothing of the module running: what started
// is undone in reverse order (the parts asked to start, the one that failed too, are stopped and
// waited for; the global initialisation is undone when it ran) and logging stops, its thread
// with it, after the failure is logged. The next request starts everything again.
TEST(module_entry_points, a_start_that_fails_undoes_what_it_started) {
    // In the second case devices starts, workers throws and uploads is never asked. Both parts
    // that were asked then stop in list order, workers before devices, and both are waited for
    // before the global deinitialisation. In the first case the journal stays empty because no
    // part was reached.
    const failed_start_case cases[] = {
        {"the global initialisation fails", true, nullptr, {}},
        {"a part's start fails", false, "workers",
         {"initialize", "devices start", "workers start", "workers stop", "devices stop",
          "workers wait", "devices wait", "deinitialize"}},
    };
    for (const failed_start_case& c : cases) {
        SCOPED_TRACE(c.what);
        test_factory& factory = test_factory::get();
        factory.reset();
        module_test::journal written;
        for (const char* name : {"uploads", "workers", "devices"}) {
            const auto part = boost::make_shared<module_test::journal_part>(name, written);
            // The null check has to come first: comparing a std::string with a null pointer is
            // undefined.
            part->throw_on_start = c.failing_part && std::string(name) == c.failing_part;
            factory.parts.push_back(part);
        }
        factory.on_initialize = [&written] { written.push_back("initialize"); };
        factory.on_deinitialize = [&written] { written.push_back("deinitialize"); };
        factory.fail_initialize = c.fail_initialize;
        tirov_test::temp_dir dir;
        // The records go to a file so that the reason of the failure can still be read once
        // logging has stopped.
        factory.log_methods = {{PF::Log::LogMethod_File, dir.file("start.log")}};
        // Taken before the start, so that a thread found later and missing here must have come
        // from it.
        const std::set<std::string> threads_before = thread_ids();

        NPPluginFuncs funcs{};
        funcs.size = sizeof funcs;
        EXPECT_EQ(NP_GetEntryPoints(&funcs), NPERR_GENERIC_ERROR);
        EXPECT_EQ(NpapiPluginModule::liveModules(), 0);
        EXPECT_EQ(written, c.undone);
        EXPECT_FALSE(PF::Log::isEnabled(PF::Log::LogLevel_Error)) << "logging still runs";
        EXPECT_FALSE(PF::ModuleShutdown::holdsModule()) << "the image is still held";
        // Passes when every thread of now was there before. With 10 and 11 before, 10 alone passes
        // and 10, 11, 12 does not. It is polled because an ended thread can stay listed for a
        // moment, and std::includes needs sorted ranges, which the sets give.
        EXPECT_TRUE(tirov_test::wait_until([&] {
            const std::set<std::string> now = thread_ids();
            return std::includes(threads_before.begin(), threads_before.end(), now.begin(),
                                 now.end());
        })) << "a thread of the start is left";
        EXPECT_NE(tirov_test::read_file(dir.file("start.log")).find("the module cannot start: "),
                  std::string::npos);

        factory.fail_initialize = false;
        // The same parts stay in the factory and only their fault is taken away, so the next
        // request also shows that a part can be started after it was stopped. The cast holds
        // because the loop above made each of them a journal_part.
        for (const auto& part : factory.parts)
            static_cast<module_test::journal_part&>(*part).throw_on_start = false;
        EXPECT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
        EXPECT_TRUE(PF::Log::isEnabled(PF::Log::LogLevel_Error));
        EXPECT_TRUE(PF::ModuleShutdown::holdsModule());
        EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
        EXPECT_FALSE(PF::ModuleShutdown::holdsModule());
        factory.reset();
    }
}

// The test keeps the core, and the core keeps the host it was given. Both thus outlive the
// instance, the module and even the fake browser, whose table is gone at the end of the inner
// block.
TEST(module_entry_points, a_host_kept_past_shutdown_still_reads_a_live_module) {
    test_factory::get().reset();
    boost::shared_ptr<test_core> core = boost::make_shared<test_core>();
    test_factory::get().make_plugin = [core] { return core; };
    {
        module_test::fake_browser browser;
        NPPluginFuncs funcs{};
        funcs.size = sizeof funcs;
        ASSERT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
        ASSERT_EQ(NP_Initialize(&browser.table), NPERR_NO_ERROR);
        NPP_t npp{};
        char mime[] = "application/x-dunvik-tirov";
        ASSERT_EQ(funcs.newp(mime, &npp, NP_EMBED, 0, nullptr, nullptr, nullptr), NPERR_NO_ERROR);
        EXPECT_EQ(funcs.destroy(&npp, nullptr), NPERR_NO_ERROR);
        EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
    }
    // A late owner (a worker, say) lets go of the instance's host after the module has gone.
    test_factory::get().make_plugin = nullptr;
    // The factory's function held a copy of core and was cleared first; otherwise that copy would
    // keep the core, and the host with it, alive past the reset below, and the late release would
    // not be tested.
    ASSERT_TRUE(core->given_host);
    core.reset();
}

// TEST_F takes its suite name from the fixture's, so the alias gives these tests a name of their
// own. The fixture brings the filled funcs table, the fake browser and the create and destroy
// helpers.
typedef module_fixture npp_entries;

// Without an instance the description is empty, while a later test gets a text for it from a live
// one. A scriptable object needs an instance, so that request fails and leaves the pointer null.
TEST_F(npp_entries, name_and_description_are_answered_before_any_instance) {
    const char* text = nullptr;
    EXPECT_EQ(funcs.getvalue(nullptr, NPPVpluginNameString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, "Zarq Voice Plugin");
    EXPECT_EQ(funcs.getvalue(nullptr, NPPVpluginDescriptionString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, "");
    NPObject* object = nullptr;
    EXPECT_EQ(funcs.getvalue(nullptr, NPPVpluginScriptableNPObject, &object), NPERR_GENERIC_ERROR);
    EXPECT_EQ(object, nullptr);
}

TEST_F(npp_entries, an_invalid_instance_gets_the_fixed_answers) {
    NPP_t without_record{};
    // An instance is invalid in two ways: no NPP at all, or one whose pdata is null, as it is
    // after a destroy or a failed creation. The entries must test both before they use the record.
    for (NPP npp : {static_cast<NPP>(nullptr), &without_record}) {
        SCOPED_TRACE(npp ? "no pdata" : "null NPP");
        EXPECT_EQ(funcs.destroy(npp, nullptr), NPERR_INVALID_INSTANCE_ERROR);
        EXPECT_EQ(funcs.setwindow(npp, nullptr), NPERR_INVALID_INSTANCE_ERROR);
        EXPECT_EQ(funcs.newstream(npp, nullptr, nullptr, false, nullptr),
                  NPERR_INVALID_INSTANCE_ERROR);
        EXPECT_EQ(funcs.destroystream(npp, nullptr, 0), NPERR_INVALID_INSTANCE_ERROR);
        EXPECT_EQ(funcs.writeready(npp, nullptr), NPERR_INVALID_INSTANCE_ERROR);
        EXPECT_EQ(funcs.write(npp, nullptr, 0, 0, nullptr), NPERR_INVALID_INSTANCE_ERROR);
        // This entry answers whether the event was handled and not an error number, so 0 is its
        // refusal.
        EXPECT_EQ(funcs.event(npp, nullptr), 0);
        EXPECT_EQ(funcs.setvalue(npp, NPNVWindowNPObject, nullptr), NPERR_INVALID_INSTANCE_ERROR);
        // These three return nothing, so the test can only require that they come back without
        // touching a record that is not there.
        funcs.asfile(npp, nullptr, "file");
        funcs.print(npp, nullptr);
        funcs.urlnotify(npp, "url", 0, nullptr);
    }
    char mime[] = "application/x-dunvik-tirov";
    EXPECT_EQ(funcs.newp(mime, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr),
              NPERR_INVALID_INSTANCE_ERROR);
}

TEST_F(npp_entries, an_instance_answers_its_name_description_and_one_scriptable_object) {
    NPP_t npp{};
    ASSERT_EQ(create(npp), NPERR_NO_ERROR);
    ASSERT_NE(npp.pdata, nullptr);
    ASSERT_TRUE(PF::Npapi::getPlugin(&npp));
    const boost::shared_ptr<test_core> core = test_factory::get().last_core;
    ASSERT_TRUE(core);
    EXPECT_TRUE(core->given_host);
    EXPECT_EQ(core->given_host->getContextID(), &npp);

    const char* text = nullptr;
    EXPECT_EQ(funcs.getvalue(&npp, NPPVpluginNameString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, "Zarq Voice Plugin");
    EXPECT_EQ(funcs.getvalue(&npp, NPPVpluginDescriptionString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, "Dunvik Tirov Plugin");
    // A variable the plug-in does not support is answered with an error even for a valid instance.
    EXPECT_EQ(funcs.getvalue(&npp, NPPVpluginNeedsXEmbed, &text), NPERR_GENERIC_ERROR);

    // Each request hands the browser a reference of its own on the same object.
    NPObject* first = nullptr;
    NPObject* second = nullptr;
    ASSERT_EQ(funcs.getvalue(&npp, NPPVpluginScriptableNPObject, &first), NPERR_NO_ERROR);
    ASSERT_EQ(funcs.getvalue(&npp, NPPVpluginScriptableNPObject, &second), NPERR_NO_ERROR);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // One reference is the instance's and each of the two requests added one: 1 + 2 = 3. After the
    // destroy 2 are left, and the browser has to give those back itself, so the object may outlive
    // its instance.
    EXPECT_EQ(browser.objects.at(first), 3u);  // the instance's own and the browser's two

    EXPECT_EQ(destroy(npp), NPERR_NO_ERROR);
    EXPECT_EQ(npp.pdata, nullptr);
    EXPECT_TRUE(core->given_host->isShutDown());
    EXPECT_FALSE(queue_takes(&npp));
    EXPECT_EQ(browser.objects.at(first), 2u);  // the instance gave back its own
    browser.table.releaseobject(first);
    browser.table.releaseobject(second);

    EXPECT_EQ(destroy(npp), NPERR_INVALID_INSTANCE_ERROR);  // destroyed once only
}

TEST_F(npp_entries, an_instance_may_be_destroyed_right_after_it_was_made) {
    NPP_t npp{};
    ASSERT_EQ(create(npp, {{"onload", ""}, {"showdrawingmodel", "1"}}), NPERR_NO_ERROR);
    // No main loop runs between the two calls, so whatever creation left for later has to cope
    // with the instance being gone.
    EXPECT_EQ(destroy(npp), NPERR_NO_ERROR);
    EXPECT_EQ(npp.pdata, nullptr);
}

// The element's attributes and <param> pairs reach the plug-in as valid UTF-8, as page text
// does: a browser may hand them over with the bytes of a lone surrogate.
TEST_F(npp_entries, the_elements_parameters_are_valid_utf8) {
    NPP_t npp{};
    // ED A0 80 encodes a lone surrogate and becomes one U+FFFD, EF BF BD, not three; C0 can never
    // occur in UTF-8 and is replaced as well, here in a parameter's name. The euro sign, E2 82 AC,
    // passes unchanged. The literals are split before b because b is a hex digit and would be read
    // into the escape.
    ASSERT_EQ(create(npp, {{"label", "a\xED\xA0\x80" "b"}, {"k\xC0", "\xE2\x82\xAC"}}),
              NPERR_NO_ERROR);
    const boost::shared_ptr<test_core> core = test_factory::get().last_core;
    ASSERT_TRUE(core);
    EXPECT_EQ(core->getParam("label"), std::string("a\xEF\xBF\xBD" "b"));
    EXPECT_EQ(core->getParam("k\xEF\xBF\xBD"), std::string("\xE2\x82\xAC"));
    EXPECT_EQ(destroy(npp), NPERR_NO_ERROR);
}

TEST_F(npp_entries, a_failed_host_answers_out_of_memory_at_once) {
    // The fake browser throws when it is asked for the window, which happens before the factory is
    // asked for a core. That is why last_core stays empty.
    browser.throw_on_window = true;
    NPP_t npp{};
    EXPECT_EQ(create(npp), NPERR_OUT_OF_MEMORY_ERROR);
    EXPECT_EQ(npp.pdata, nullptr);
    EXPECT_FALSE(test_factory::get().last_core);  // nothing was asked of the factory
    EXPECT_FALSE(queue_takes(&npp));
}

// What the factory throws while it makes the instance, and the browser's answer.
struct creation_failure {
    const char* name;
    // A function and not a stored exception, because the cases throw unrelated types, one of them
    // a plain int.
    void (*raise)();
    NPError answer;
};
const creation_failure creation_failures[] = {
    {"PluginCreateError", [] { throw PF::Npapi::PluginCreateError("this browser is too old"); },
     NPERR_INCOMPATIBLE_VERSION_ERROR},
    {"bad_alloc", [] { throw std::bad_alloc(); }, NPERR_OUT_OF_MEMORY_ERROR},
    {"runtime_error", [] { throw std::runtime_error("broken"); }, NPERR_GENERIC_ERROR},
    {"not a std::exception", [] { throw 42; }, NPERR_GENERIC_ERROR},
};

TEST_F(npp_entries, a_failed_creation_answers_its_number_and_leaves_no_instance) {
    for (const creation_failure& failure : creation_failures) {
        SCOPED_TRACE(failure.name);
        test_factory::get().make_plugin = [&failure]() -> PF::PluginCorePtr {
            // This throws in each case of the table; the return after it only gives the lambda a
            // value to end with.
            failure.raise();
            return PF::PluginCorePtr();
        };
        NPP_t npp{};
        EXPECT_EQ(create(npp), failure.answer);
        EXPECT_EQ(npp.pdata, nullptr);
        EXPECT_FALSE(queue_takes(&npp));
    }
    // A factory that makes no plug-in core.
    test_factory::get().make_plugin = [] { return PF::PluginCorePtr(); };
    NPP_t npp{};
    // A null core without an exception counts as a failure too, so the browser never gets an
    // instance with nothing behind it.
    EXPECT_EQ(create(npp), NPERR_GENERIC_ERROR);
    EXPECT_EQ(npp.pdata, nullptr);
}

TEST_F(npp_entries, a_failure_after_registration_is_undone_before_the_browser_hears_of_it) {
    boost::shared_ptr<test_core> core = boost::make_shared<test_core>();
    // The core fails only when it is told that it is ready, and by then it already has its host.
    // Creation must therefore shut that host down and take the instance off the queue, not merely
    // return an error.
    core->fail_ready = true;
    test_factory::get().make_plugin = [core] { return core; };
    NPP_t npp{};
    EXPECT_EQ(create(npp), NPERR_GENERIC_ERROR);
    EXPECT_EQ(npp.pdata, nullptr);
    ASSERT_TRUE(core->given_host);
    EXPECT_TRUE(core->given_host->isShutDown());
    EXPECT_FALSE(queue_takes(&npp));
}

// A browser that does not wait destroys the instance from page script that NPP_New runs (the
// page's "onload" function read from the window, say): the instance is taken apart once,
// whether NPP_New then fails or answers.
TEST_F(npp_entries, an_instance_destroyed_while_it_is_made_is_taken_apart_once) {
    for (const bool then_fails : {false, true}) {
        SCOPED_TRACE(then_fails ? "then NPP_New fails" : "then NPP_New answers");
        NPP_t npp{};
        boost::shared_ptr<test_core> core = boost::make_shared<test_core>();
        // Runs inside create(), so NPP_Destroy is nested in the NPP_New of the same instance. The
        // inner call does the whole teardown and succeeds; the outer one must notice this and not
        // touch the record again.
        core->on_ready = [&] { EXPECT_EQ(destroy(npp), NPERR_NO_ERROR); };
        core->fail_ready = then_fails;
        test_factory::get().make_plugin = [core] { return core; };
        // NPP_New reports its own outcome only: when the core goes on to throw, the answer is the
        // generic error, although the nested destroy succeeded.
        EXPECT_EQ(create(npp), then_fails ? NPERR_GENERIC_ERROR : NPERR_NO_ERROR);
        EXPECT_EQ(npp.pdata, nullptr);
        ASSERT_TRUE(core->given_host);
        EXPECT_TRUE(core->given_host->isShutDown());
        EXPECT_FALSE(queue_takes(&npp));
        EXPECT_EQ(destroy(npp), NPERR_INVALID_INSTANCE_ERROR);
    }
}

TEST_F(npp_entries, a_root_object_that_cannot_be_made_answers_an_error_with_no_object) {
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws ? "createJSAPI throws" : "createJSAPI makes nothing");
        boost::shared_ptr<test_core> core = boost::make_shared<test_core>();
        core->fail_api = throws;
        core->null_api = !throws;
        test_factory::get().make_plugin = [core] { return core; };
        NPP_t npp{};
        // Creation succeeds in both cases, because the root object is made only when the browser
        // first asks for it.
        ASSERT_EQ(create(npp), NPERR_NO_ERROR);
        // Starting from a value other than null shows that the entry itself writes the null; a
        // browser that ignored the error would otherwise use a stray pointer.
        NPObject* object = reinterpret_cast<NPObject*>(&npp);  // anything but null
        EXPECT_EQ(funcs.getvalue(&npp, NPPVpluginScriptableNPObject, &object), NPERR_GENERIC_ERROR);
        EXPECT_EQ(object, nullptr);
        // No reference was taken and no object is left in the browser's books, so the failed
        // request owes nothing.
        EXPECT_EQ(browser.retains, 0);
        EXPECT_TRUE(browser.objects.empty());
        EXPECT_EQ(destroy(npp), NPERR_NO_ERROR);
    }
}

TEST_F(npp_entries, no_exception_of_the_instance_reaches_the_browser) {
    boost::shared_ptr<test_core> core = boost::make_shared<test_core>();
    test_factory::get().make_plugin = [core] { return core; };
    NPP_t npp{};
    ASSERT_EQ(create(npp), NPERR_NO_ERROR);

    // The fault is switched on after creation, so it strikes in NPP_SetWindow alone. The instance
    // stays usable after the error, as the destroy below needs it.
    core->fail_window = true;
    NPWindow window{};
    EXPECT_EQ(funcs.setwindow(&npp, &window), NPERR_GENERIC_ERROR);

    // A shutdown that throws still takes the instance apart, and says it failed.
    core->on_shutdown = [] { throw std::runtime_error("stuck"); };
    // The error number tells of the failed shutdown, but the instance is gone all the same: pdata
    // is null, the host is shut down and the queue refuses its calls.
    EXPECT_EQ(destroy(npp), NPERR_GENERIC_ERROR);
    EXPECT_EQ(npp.pdata, nullptr);
    EXPECT_TRUE(core->given_host->isShutDown());
    EXPECT_FALSE(queue_takes(&npp));
}

// The plug-in takes no stream the browser opens on its own: the stream is answered without an
// object, and its data ends it.
TEST_F(npp_entries, a_stream_nobody_takes_is_ended_by_its_data) {
    NPP_t npp{};
    ASSERT_EQ(create(npp), NPERR_NO_ERROR);
    NPStream stream{};
    stream.url = "http://127.0.0.1/unasked";
    uint16_t type = NP_NORMAL;
    EXPECT_EQ(funcs.newstream(&npp, nullptr, &stream, false, &type), NPERR_NO_ERROR);
    // Success with a null pdata marks a stream without an owner. The later calls know it by that,
    // and answer -1 to writeready and to the four bytes offered, which in NPAPI tells the browser
    // to end the stream.
    EXPECT_EQ(stream.pdata, nullptr);
    EXPECT_EQ(funcs.writeready(&npp, &stream), -1);
    char data[4] = {};
    EXPECT_EQ(funcs.write(&npp, &stream, 0, 4, data), -1);
    EXPECT_EQ(funcs.destroystream(&npp, &stream, 0), NPERR_NO_ERROR);
    // Late notices for the stream that was just destroyed, and for a request with no notify data,
    // must pass without effect; the instance can still be destroyed normally afterwards.
    funcs.asfile(&npp, &stream, "file");
    funcs.urlnotify(&npp, "http://127.0.0.1/", 0, nullptr);
    EXPECT_EQ(destroy(npp), NPERR_NO_ERROR);
}

}  // namespace
