/*
 * Loads a plug-in module and looks up its three entry points, all or nothing: a constructor that
 * returns has set every pointer, and one that throws leaves no handle open.
 */
#include "webkit/adapter/module_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace tirov_webkit {

namespace {

template <class Entry>
Entry entry(void* handle, const std::string& path, const char* name) {
    void* symbol = dlsym(handle, name);
    if (!symbol) throw std::runtime_error(path + " exports no " + name);
    return reinterpret_cast<Entry>(symbol);
}

}  // namespace

module_library::module_library(const std::string& path) {
    if (path.empty() || path[0] != '/')
        throw std::runtime_error("the module's path is not absolute: \"" + path + "\"");
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (why ? why : "unknown error"));
    }
    // The destructor does not run for an object whose constructor throws, so the handle must be
    // closed here before the error passes on.
    try {
        m_get_entry_points = entry<NP_GetEntryPointsFunc>(m_handle, path, "NP_GetEntryPoints");
        m_initialize = entry<NP_InitializeFunc>(m_handle, path, "NP_Initialize");
        m_shutdown = entry<NP_ShutdownFunc>(m_handle, path, "NP_Shutdown");
    } catch (...) {
        dlclose(m_handle);
        throw;
    }
}

module_library::~module_library() {
    dlclose(m_handle);
}

}  // namespace tirov_webkit
