// Uses the main-thread queue while the process's static objects are destroyed, as a late
// callback or a worker may at exit. Prints what it did; a queue torn down at exit would make it
// touch freed memory instead.
#include <cstdio>

#include "PluginCore/Mac/OneShotManager.h"

namespace {

int instance;  // its address is the instance handle

void nothing(void*) {}

// Built before the queue, so destroyed after the queue would be if anything destroyed it.
struct late_user {
    ~late_user() {
        PF::OneShotManager& queue = PF::OneShotManager::getInstance();
        queue.npp_scheduleAsyncCallback(&instance, &nothing, nullptr);
        const int pending = queue.pendingCount();
        queue.npp_unregister(&instance);
        std::printf("at exit: %d pending, %d after unregistering\n", pending, queue.pendingCount());
        std::fflush(stdout);
    }
};

}  // namespace

int main() {
    static late_user user;
    PF::OneShotManager& queue = PF::OneShotManager::getInstance();
    queue.npp_register(&instance);
    queue.npp_scheduleAsyncCallback(&instance, &nothing, nullptr);
    return 0;
}
