// The workers' threads and module shut-down: a complete shut-down leaves no thread of the
// registry behind (the browser unloads the module next), and one that gives up on a stuck
// worker keeps what the worker uses.
#include "core/studio/worker_registry.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>
#include <memory>

#include "loader/module_static.h"
#include "support/wait_until.h"

using tirov::audio::worker_registry;
using tirov::platform::module_statics;

namespace {

typedef boost::chrono::milliseconds ms;

// The threads of this process now.
std::size_t thread_count() {
    std::size_t n = 0;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir("/proc/self/task"), closedir);
    while (const dirent* e = readdir(folder.get()))
        if (e->d_name[0] != '.') ++n;
    return n;
}

TEST(worker_registry, a_complete_shut_down_leaves_no_thread_and_may_start_again) {
    const std::size_t before = thread_count();
    for (int round = 0; round < 2; ++round) {
        std::atomic<int> ran{0};
        for (int i = 0; i < 3; ++i) worker_registry::launch([&ran] { ++ran; });
        EXPECT_FALSE(module_statics::releasable()) << round;  // workers may use them now
        ASSERT_TRUE(worker_registry::shut_down(ms(10000))) << round;
        EXPECT_EQ(ran, 3) << round;
        EXPECT_EQ(worker_registry::count(), 0u) << round;
        // The reaper is gone with the workers: nothing of the registry runs any more.
        EXPECT_EQ(thread_count(), before) << round;
        EXPECT_TRUE(module_statics::releasable()) << round;
        worker_registry::start_up();  // the module is loaded again
    }
}

TEST(worker_registry, a_shut_down_that_gives_up_keeps_what_the_worker_uses) {
    std::atomic<bool> release{false};
    worker_registry::launch([&release] {
        while (!release) boost::this_thread::sleep_for(ms(5));
    });
    EXPECT_FALSE(worker_registry::shut_down(ms(100)));
    EXPECT_TRUE(worker_registry::shutting_down());
    EXPECT_EQ(worker_registry::count(), 1u);
    EXPECT_FALSE(module_statics::releasable());  // the worker may still use them at exit

    // Once it has ended, a later shut-down completes.
    release = true;
    EXPECT_TRUE(worker_registry::shut_down(ms(10000)));
    EXPECT_TRUE(module_statics::releasable());
    worker_registry::start_up();
}

}  // namespace
