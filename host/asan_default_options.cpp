// AddressSanitizer's defaults for a program that loads modules with dlopen, as the host does. The
// build compiles this into every program that links the host's library (AddressSanitizer builds
// only); the runtime reads it before main, and ASAN_OPTIONS still overrides it.
//
// The same watch of __tls_get_addr that tsan_default_options.cpp turns off misreads a module's
// thread-local block here too: glibc takes it from malloc, and the allocator's chunk header right
// before the block reads as a made-up start and size. The leak check at exit then scans that
// range for every thread still running (a worker the module's shut-down gave up on) and dies
// ("Tracer caught signal 11 ... LeakSanitizer has encountered a fatal error"). The block is a
// heap chunk, reachable from the thread's static TLS, so the check still scans it without the
// watch.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
