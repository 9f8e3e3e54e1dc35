#pragma once

namespace tirov {
namespace platform {

// Keeps a loaded image (a module, or the program) in memory for the rest of the process. A
// module whose threads could not all be stopped at its shut-down keeps itself loaded: the
// browser's dlclose after NP_Shutdown then leaves it mapped, and those threads never run
// unmapped code. The one place that asks the dynamic loader for this. Any thread.
class loaded_image {
public:
    // Keeps the image that holds `address` (dlopen of its own file with RTLD_NOLOAD |
    // RTLD_NODELETE): no dlclose unmaps it any more. False when the loader knows no image for
    // the address or cannot open it by its file name (the main program, which stays anyway).
    static bool keep(const void* address);
    // keep() for the image that holds this code.
    static bool keep_here();
};

}  // namespace platform
}  // namespace tirov
