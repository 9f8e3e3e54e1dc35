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

    // A reference of the module's own on the image that holds this code (dlopen of its own file
    // with RTLD_NOLOAD), given back (dlclose) when the object goes: while it is held, a browser
    // that unloads the module without shutting it down leaves it mapped, so that a thread of it
    // still running never runs unmapped code. Holds nothing when the loader cannot open the image
    // by its name (the main program, which stays anyway). Taken and given back by the thread
    // that owns the object, and given back only where the image cannot be its last holder (inside
    // a call of whoever loaded it, which holds its own reference meanwhile): never from a thread
    // or a static destructor of the image itself, which could unmap the code that runs it.
    class reference {
    public:
        reference();
        ~reference();
        reference(const reference&) = delete;
        reference& operator=(const reference&) = delete;

        bool held() const { return m_handle != nullptr; }

    private:
        void* m_handle;
    };
};

}  // namespace platform
}  // namespace tirov
