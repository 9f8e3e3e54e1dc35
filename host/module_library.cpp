#include "host/module_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace tirov_host {

namespace {

void* entry(void* handle, const std::string& path, const char* name) {
    void* symbol = dlsym(handle, name);
    if (!symbol) throw std::runtime_error(path + " exports no " + name);
    return symbol;
}

}  // namespace

module_library::module_library(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (why ? why : "unknown error"));
    }
    m_entries.get_entry_points =
        reinterpret_cast<NP_GetEntryPointsFunc>(entry(handle, path, "NP_GetEntryPoints"));
    m_entries.initialize =
        reinterpret_cast<NP_InitializeFunc>(entry(handle, path, "NP_Initialize"));
    m_entries.shutdown = reinterpret_cast<NP_ShutdownFunc>(entry(handle, path, "NP_Shutdown"));
}

module_library::module_library(const module_entry_points& linked) : m_entries(linked) {
    if (!m_entries.get_entry_points || !m_entries.initialize || !m_entries.shutdown)
        throw std::runtime_error("the linked module lacks an entry point");
}

}  // namespace tirov_host
