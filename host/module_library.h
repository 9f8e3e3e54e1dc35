#pragma once

#include <string>

#include "npapi/npapi_functions.h"

namespace tirov_host {

// The three exported entry points of a module.
struct module_entry_points {
    NP_GetEntryPointsFunc get_entry_points;
    NP_InitializeFunc initialize;
    NP_ShutdownFunc shutdown;
};

// The plug-in module, loaded as a browser loads it: dlopen with RTLD_NOW | RTLD_LOCAL and its
// three exported entry points. It is never unloaded: threads or exit handlers of the module may
// outlive NP_Shutdown, as they may in a browser that keeps modules in memory.
// Main thread only.
class module_library {
public:
    // Throws std::runtime_error with the loader's message when the module does not load or
    // lacks an entry point.
    explicit module_library(const std::string& path);
    // A module linked into this program (a test of the module's own libraries, which plays the
    // module with the host in one process): its entry points as they are, nothing loaded.
    explicit module_library(const module_entry_points& linked);
    module_library(const module_library&) = delete;
    module_library& operator=(const module_library&) = delete;

    NP_GetEntryPointsFunc get_entry_points() const { return m_entries.get_entry_points; }
    NP_InitializeFunc initialize() const { return m_entries.initialize; }
    NP_ShutdownFunc shutdown() const { return m_entries.shutdown; }

private:
    module_entry_points m_entries;
};

}  // namespace tirov_host
