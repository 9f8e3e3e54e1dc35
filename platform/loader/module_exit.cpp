#include "loader/module_exit.h"

#include <cxxabi.h>

#include <atomic>

// The image's own handle for exit handlers, as its static destructors use it (the C++ ABI's).
extern "C" void* __dso_handle;

namespace tirov {
namespace platform {

namespace {

// No destructor: read by the exit handlers, which run among the static destructors.
std::atomic<void (*)()> exit_handler{nullptr};

void run_exit_handler(void*) {
    if (void (*const handler)() = exit_handler.load()) handler();
}

}  // namespace

void module_exit::set_handler(void (*handler)()) {
    exit_handler = handler;
}

void module_exit::arm() {
    // Registered with this image, as its static destructors are, not with atexit(), which a
    // sanitizer's runtime may take over and register with the program: then an unload of the
    // image would leave it registered, to run unmapped code at the exit. Fails only past the
    // handlers the process can hold.
    abi::__cxa_atexit(&run_exit_handler, nullptr, &__dso_handle);
}

}  // namespace platform
}  // namespace tirov
