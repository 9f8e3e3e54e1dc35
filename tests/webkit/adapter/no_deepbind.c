// Preloaded into the WebKit runner's browser when the module is built with AddressSanitizer:
// WebKit opens plug-ins with RTLD_DEEPBIND, which the sanitizer's runtime refuses (a library
// bound to itself first would pass by the runtime's interceptors). This dlopen drops the flag and
// passes the call on to the next one (the runtime's, then the C library's). The adapter and the
// module define nothing that the process also defines, so the flag changes nothing for them.
// Built without the sanitizers: it comes before their runtime in the preload list.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

typedef void* (*dlopen_function)(const char* file, int mode);

void* dlopen(const char* file, int mode) {
    static dlopen_function next;
    if (!next) {
        void* symbol = dlsym(RTLD_NEXT, "dlopen");
        memcpy(&next, &symbol, sizeof next);  /* ISO C has no cast from data to code pointers */
    }
    return next(file, mode & ~RTLD_DEEPBIND);
}
