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

module_library::module_library(const std::string& path)
    : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!m_handle) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (why ? why : "unknown error"));
    }
    m_get_entry_points =
        reinterpret_cast<NP_GetEntryPointsFunc>(entry(m_handle, path, "NP_GetEntryPoints"));
    m_initialize = reinterpret_cast<NP_InitializeFunc>(entry(m_handle, path, "NP_Initialize"));
    m_shutdown = reinterpret_cast<NP_ShutdownFunc>(entry(m_handle, path, "NP_Shutdown"));
}

}  // namespace tirov_host
