#include "core/util/thread_signals.h"

#include <pthread.h>
#include <signal.h>

namespace tirov {
namespace util {

void block_file_size_signal() {
    sigset_t file_size;
    sigemptyset(&file_size);
    sigaddset(&file_size, SIGXFSZ);
    // Fails only for an invalid argument.
    pthread_sigmask(SIG_BLOCK, &file_size, nullptr);
}

}  // namespace util
}  // namespace tirov
