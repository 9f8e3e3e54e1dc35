#pragma once

namespace tirov {
namespace platform {

// The module's shut-down at the process's exit, for a browser that exits, or unloads the module
// and then exits, without NP_Shutdown. Exit handlers run in the reverse order of their
// registration, and a library that starts late registers its own late: OpenSSL, which libcurl
// starts at the first upload, frees its state in one. The module's shut-down has to end the
// work that uses such a library before the library's own handler runs, so it is registered when
// the module has started and registered again by whatever starts such a library (arm). Each
// registration calls the handler; the handler does its work once. Registered with the module's
// image: an unload of the module runs the registrations too, and they must find nothing to do.
class module_exit {
public:
    // What runs at the exit (the module's start sets it); null runs nothing. Any thread.
    static void set_handler(void (*handler)());
    // Registers the handler to run at the exit before every exit handler registered so far.
    // Any thread.
    static void arm();
};

}  // namespace platform
}  // namespace tirov
