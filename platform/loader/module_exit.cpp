#include "loader/module_exit.h"

#include <atomic>
#include <cstdlib>

namespace tirov {
namespace platform {

namespace {

// No destructor: read by the exit handlers, which run among the static destructors.
std::atomic<void (*)()> exit_handler{nullptr};

void run_exit_handler() {
    if (void (*const handler)() = exit_handler.load()) handler();
}

}  // namespace

void module_exit::set_handler(void (*handler)()) {
    exit_handler = handler;
}

void module_exit::arm() {
    std::atexit(&run_exit_handler);  // fails only past the handlers the process can hold
}

}  // namespace platform
}  // namespace tirov
