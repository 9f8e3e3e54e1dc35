#pragma once

#include <string>

#include "webkit/adapter/unix_npapi.h"

namespace tirov_webkit {

// The module, loaded by absolute path as a Mac browser loads it (dlopen with RTLD_NOW |
// RTLD_LOCAL), with its three Mac entry points. The destructor lets it go (dlclose) after its
// NP_Shutdown, as browsers did; a module that keeps itself loaded stays.
// Main thread only.
class module_library {
public:
    // Throws std::runtime_error with the loader's message when the path is not absolute, the
    // module does not load or it lacks an entry point.
    explicit module_library(const std::string& path);
    ~module_library();
    module_library(const module_library&) = delete;
    module_library& operator=(const module_library&) = delete;

    NP_GetEntryPointsFunc get_entry_points() const { return m_get_entry_points; }
    NP_InitializeFunc initialize() const { return m_initialize; }
    NP_ShutdownFunc shutdown() const { return m_shutdown; }

private:
    void* m_handle = nullptr;
    NP_GetEntryPointsFunc m_get_entry_points = nullptr;
    NP_InitializeFunc m_initialize = nullptr;
    NP_ShutdownFunc m_shutdown = nullptr;
};

}  // namespace tirov_webkit
