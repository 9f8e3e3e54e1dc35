// ThreadSanitizer's defaults for a program that loads modules with dlopen, as the host does. The
// build compiles this into every program that links the host's library (ThreadSanitizer builds
// only); the runtime reads it before main, and TSAN_OPTIONS still overrides it.
//
// A module loaded with dlopen keeps its thread_local variables, and those of the libraries it
// brings in (log4cplus's per-thread data), in a block that glibc allocates with malloc on each
// thread's first use. GCC 12's runtime watches __tls_get_addr for such blocks: one that starts
// 16 bytes past a 4 KiB boundary it takes for an old glibc's layout and reads the block's size
// and start from the 16 bytes before it, which belong to a neighbouring heap block. It then
// clears the shadow of that made-up range: a range of terabytes ends the process ("failed to
// allocate ... bytes at address ...", exit 66), a smaller one silently erases the race history
// of memory in use. The block comes from malloc, whose shadow the runtime keeps anyway, so the
// watch adds nothing here.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
    return "intercept_tls_get_addr=0";
}
