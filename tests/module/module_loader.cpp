// A browser that loads the module and goes its own way: it loads the module (dlopen,
// NP_GetEntryPoints, NP_Initialize with an empty function table), then, by its argument,
//   unload-without-shutdown: unloads it (dlclose) without NP_Shutdown and returns from main;
//   exit-without-shutdown:   returns from main with the module loaded (WebKit's way);
//   shutdown-and-unload:     calls NP_Shutdown, unloads it and returns from main.
// After an unload it prints whether the module is still mapped ("module still mapped: yes|no"),
// asking the loader without loading anything. Exit status 0 unless a step fails (2); a crash at
// the exit shows as a signal.
//
// usage: module_loader MODULE WAY
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "npapi/npapi_functions.h"

namespace {

template <class Function>
Function entry(void* module, const char* name) {
    return reinterpret_cast<Function>(dlsym(module, name));
}

int fail(const char* what) {
    std::fprintf(stderr, "module_loader: %s\n", what);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: module_loader MODULE WAY");
    const char* const path = argv[1];
    const std::string way = argv[2];
    if (way != "unload-without-shutdown" && way != "exit-without-shutdown" &&
        way != "shutdown-and-unload")
        return fail("unknown way");

    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) return fail(dlerror());
    const auto get_entry_points = entry<NPError (*)(NPPluginFuncs*)>(module, "NP_GetEntryPoints");
    const auto initialize = entry<NPError (*)(NPNetscapeFuncs*)>(module, "NP_Initialize");
    const auto shutdown = entry<NPError (*)()>(module, "NP_Shutdown");
    if (!get_entry_points || !initialize || !shutdown) return fail("an entry point is missing");

    NPPluginFuncs plugin_functions;
    std::memset(&plugin_functions, 0, sizeof plugin_functions);
    plugin_functions.size = sizeof plugin_functions;
    if (get_entry_points(&plugin_functions) != NPERR_NO_ERROR) return fail("NP_GetEntryPoints");
    NPNetscapeFuncs browser_functions;
    std::memset(&browser_functions, 0, sizeof browser_functions);
    browser_functions.size = sizeof browser_functions;
    browser_functions.version = 27;
    if (initialize(&browser_functions) != NPERR_NO_ERROR) return fail("NP_Initialize");

    if (way == "exit-without-shutdown") return 0;
    if (way == "shutdown-and-unload" && shutdown() != NPERR_NO_ERROR) return fail("NP_Shutdown");
    if (dlclose(module) != 0) return fail(dlerror());
    void* const still = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    std::printf("module still mapped: %s\n", still ? "yes" : "no");
    if (still) dlclose(still);
    return 0;
}
