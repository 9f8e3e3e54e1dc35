// The module's shut-down sequence over parts that write what is asked of them into one journal:
// every part is asked before any is waited for, all wait against one deadline, and only work
// that has all ended is released and lets the module go.
#include "PluginAuto/Mac/ModuleShutdown.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "PluginAuto/log4cplus/Log.h"
#include "loader/module_static.h"
#include "module_doubles.h"
#include "runloop/run_loop.h"
#include "support/stuck_fifo.h"
#include "support/temp_dir.h"
#include "support/timing.h"

namespace {

using module_test::journal;
using module_test::journal_part;
using module_test::test_factory;
using PF::ModuleShutdown;
using tirov::platform::module_statics;
typedef boost::chrono::steady_clock clock_type;

// Three parts in the test's factory, a task left for the browser's loop, logging started.
class module_shutdown : public ::testing::Test {
protected:
    void TearDown() override {
        factory.reset();
        module_statics::set_releasable(false);
    }

    void arrange(const PF::FactoryBase::LogMethodList& log_methods = {}) {
        factory.reset();
        factory.log_methods = log_methods;
        written.clear();
        parts.clear();
        for (const char* name : {"uploads", "workers", "devices"}) {
            parts.push_back(boost::make_shared<journal_part>(name, written));
            factory.parts.push_back(parts.back());
        }
        factory.on_deinitialize = [this] { written.push_back("deinitialize"); };
        tirov::platform::run_loop::post([this] { written.push_back("posted task"); });
        // As a started module has them.
        module_statics::set_releasable(false);
        ModuleShutdown::holdModule();
        PF::Log::initLogging();
    }

    test_factory& factory = test_factory::get();
    journal written;
    std::vector<boost::shared_ptr<journal_part>> parts;
};

TEST_F(module_shutdown, asks_every_part_then_waits_for_all_against_one_deadline_then_releases) {
    arrange();
    const clock_type::time_point before = clock_type::now();
    EXPECT_TRUE(ModuleShutdown::run(factory, boost::chrono::seconds(5)));
    const clock_type::time_point after = clock_type::now();

    EXPECT_EQ(written, (journal{"uploads stop", "workers stop", "devices stop", "uploads wait",
                                "workers wait", "devices wait", "deinitialize", "posted task"}));
    // The last twentieth of the limit is the log's.
    const clock_type::time_point deadline = parts[0]->deadlines.at(0);
    EXPECT_GE(deadline, before + boost::chrono::milliseconds(4750));
    EXPECT_LE(deadline, after + boost::chrono::milliseconds(4750));
    for (const auto& part : parts)
        EXPECT_EQ(part->deadlines, std::vector<clock_type::time_point>{deadline});
    EXPECT_TRUE(module_statics::releasable());  // nothing of the module runs any more
    EXPECT_FALSE(ModuleShutdown::holdsModule());  // its image is the browser's alone
}

// What keeps the module loaded: a part that has not ended by the deadline, or one that cannot
// say. The other parts are still asked and waited for, nothing is released, and the tasks the
// module left still run.
struct staying_case {
    const char* what;
    void (*arrange)(journal_part& workers);
};
const staying_case staying_cases[] = {
    {"a part still runs at the deadline", [](journal_part& p) { p.ends = false; }},
    {"a part's stop throws", [](journal_part& p) { p.throw_on_stop = true; }},
    {"a part's wait throws", [](journal_part& p) { p.throw_on_wait = true; }},
};

TEST_F(module_shutdown, work_that_has_not_ended_keeps_the_module_and_what_the_work_uses) {
    for (const staying_case& c : staying_cases) {
        SCOPED_TRACE(c.what);
        arrange();
        c.arrange(*parts[1]);
        EXPECT_FALSE(ModuleShutdown::run(factory, boost::chrono::seconds(5)));
        EXPECT_EQ(written, (journal{"uploads stop", "workers stop", "devices stop", "uploads wait",
                                    "workers wait", "devices wait", "posted task"}));
        EXPECT_EQ(factory.deinitialized, 0);
        EXPECT_FALSE(module_statics::releasable());
        EXPECT_TRUE(ModuleShutdown::holdsModule());  // never given back from here on
    }
}

struct hung_log_case {
    const char* what;
    bool part_ends;
};

// The log's thread runs the module's code: when the log's file hangs, the module keeps itself
// loaded as it does for stuck work, and the shut-down still ends within its one limit, which the
// parts and the log share, also when a part is stuck as well.
TEST_F(module_shutdown, a_log_that_cannot_write_out_its_records_keeps_the_module_loaded) {
    const hung_log_case cases[] = {{"the parts end", true}, {"a part is stuck too", false}};
    for (const hung_log_case& c : cases) {
        SCOPED_TRACE(c.what);
        tirov_test::temp_dir dir;
        tirov_test::stuck_fifo fifo(dir.file("fifo.log"));
        arrange({{PF::Log::LogMethod_File, fifo.path()}});
        parts[1]->ends = c.part_ends;
        const std::string filler(1000, 'f');
        for (int i = 0; i < 200; ++i)  // three times what the FIFO holds
            PF::Log::info("", "queued " + std::to_string(i) + filler, "a.cpp", 1, "f");

        const boost::chrono::milliseconds limit(1000);
        testing::internal::CaptureStderr();
        const clock_type::time_point before = clock_type::now();
        EXPECT_FALSE(ModuleShutdown::run(factory, limit));
        const clock_type::duration took = clock_type::now() - before;
        testing::internal::GetCapturedStderr();
        if (tirov_test::timing_bounds_hold) {
            EXPECT_LT(boost::chrono::duration_cast<boost::chrono::milliseconds>(took).count(),
                      (limit + boost::chrono::milliseconds(500)).count());
        }
        // What the parts used is released when they have ended, but the module stays.
        journal expected = {"uploads stop", "workers stop", "devices stop",
                            "uploads wait", "workers wait", "devices wait"};
        if (c.part_ends) expected.push_back("deinitialize");
        expected.push_back("posted task");
        EXPECT_EQ(written, expected);
        EXPECT_FALSE(module_statics::releasable());
        EXPECT_TRUE(ModuleShutdown::holdsModule());

        EXPECT_NE(fifo.text().find(" - f - queued 199"), std::string::npos);
    }
}

TEST_F(module_shutdown, a_plug_in_without_parts_is_released_at_once) {
    arrange();
    factory.parts.clear();
    EXPECT_TRUE(ModuleShutdown::run(factory, boost::chrono::seconds(5)));
    EXPECT_EQ(written, (journal{"deinitialize", "posted task"}));
    EXPECT_TRUE(module_statics::releasable());
}

}  // namespace
