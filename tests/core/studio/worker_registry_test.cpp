// The workers' threads and module shut-down: a complete shut-down leaves no thread of the
// registry behind (the browser unloads the module next), and one that gives up on a stuck
// worker says so, within its deadline.
#include "core/studio/worker_registry.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>
#include <memory>

#include "support/wait_until.h"

using tirov::audio::worker_registry;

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
        ASSERT_TRUE(worker_registry::shut_down(ms(10000))) << round;
        EXPECT_EQ(ran, 3) << round;
        EXPECT_EQ(worker_registry::count(), 0u) << round;
        // The reaper is gone with the workers: nothing of the registry runs any more.
        EXPECT_EQ(thread_count(), before) << round;
        worker_registry::start_up();  // the module is loaded again
    }
}

TEST(worker_registry, a_shut_down_that_gives_up_reports_the_worker_by_its_deadline) {
    std::atomic<bool> release{false};
    std::atomic<bool> asked{false};
    worker_registry::launch([&] {
        while (!release) {
            asked = asked || worker_registry::shutting_down();
            boost::this_thread::sleep_for(ms(5));
        }
    });
    // Asking returns at once; the wait ends at its deadline, with the worker still counted.
    worker_registry::request_stop();
    EXPECT_TRUE(tirov_test::wait_until([&] { return asked.load(); }));
    EXPECT_FALSE(worker_registry::wait_until_ended(boost::chrono::steady_clock::now() + ms(100)));
    EXPECT_EQ(worker_registry::count(), 1u);

    // Once it has ended, a later shut-down completes.
    release = true;
    EXPECT_TRUE(worker_registry::shut_down(ms(10000)));
    EXPECT_EQ(worker_registry::count(), 0u);
    worker_registry::start_up();
    EXPECT_FALSE(worker_registry::shutting_down());
}

}  // namespace
