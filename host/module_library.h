#pragma once

#include <string>

#include "npapi/npapi_functions.h"

namespace tirov_host {

// The plug-in module, loaded as a browser loads it: dlopen with RTLD_NOW | RTLD_LOCAL and its
// three exported entry points. It is never unloaded: threads or exit handlers of the module may
// outlive NP_Shutdown, as they may in a browser that keeps modules in memory.
// Main thread only.
class module_library {
public:
    // Throws std::runtime_error with the loader's message when the module does not load or
    // lacks an entry point.
    explicit module_library(const std::string& path);
    module_library(const module_library&) = delete;
    module_library& operator=(const module_library&) = delete;

    NP_GetEntryPointsFunc get_entry_points() const { return m_get_entry_points; }
    NP_InitializeFunc initialize() const { return m_initialize; }
    NP_ShutdownFunc shutdown() const { return m_shutdown; }

private:
    void* m_handle;
    NP_GetEntryPointsFunc m_get_entry_points;
    NP_InitializeFunc m_initialize;
    NP_ShutdownFunc m_shutdown;
};

}  // namespace tirov_host
