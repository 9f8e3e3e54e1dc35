#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "npapi/npapi_functions.h"

namespace tirov_host {

// The three exported entry points of a module.
struct module_entry_points {
    NP_GetEntryPointsFunc get_entry_points;
    NP_InitializeFunc initialize;
    NP_ShutdownFunc shutdown;
};

// The plug-in module, loaded as a browser loads it: dlopen with RTLD_NOW | RTLD_LOCAL and its
// three exported entry points. After NP_Shutdown the browser unloads it (dlclose), as browsers
// did: from then on any code of the module that still runs, a thread or a main-loop source it
// left behind, runs in unmapped memory, and a file or device it left open stays open for good
// (a sound card stays busy). unload() says what it left.
// Main thread only.
class module_library {
public:
    // What is left once the module has been let go of.
    struct remains {
        bool mapped = false;       // the loader still holds the module (it keeps itself loaded)
        std::size_t threads = 0;   // threads started since the load that still run a second
                                   // after the unload
        std::vector<std::string> files;  // files and devices by path opened since the load and
                                         // still open after the unload (its own descriptors)
    };

    // Throws std::runtime_error with the loader's message when the module does not load or
    // lacks an entry point.
    explicit module_library(const std::string& path);
    // A module linked into this program (a test of the module's own libraries, which plays the
    // module with the host in one process): its entry points as they are, nothing loaded and
    // nothing unloaded.
    explicit module_library(const module_entry_points& linked);
    // A module not unloaded stays loaded until the process ends.
    ~module_library() = default;
    module_library(const module_library&) = delete;
    module_library& operator=(const module_library&) = delete;

    NP_GetEntryPointsFunc get_entry_points() const { return m_entries.get_entry_points; }
    NP_InitializeFunc initialize() const { return m_entries.initialize; }
    NP_ShutdownFunc shutdown() const { return m_entries.shutdown; }

    // Lets go of the module (dlclose; after NP_Shutdown only, and once) and tells what is left.
    // The entry points are gone afterwards. A linked module answers mapped and no threads.
    remains unload();

private:
    module_entry_points m_entries;
    void* m_handle = nullptr;  // null for a linked module and once unloaded
    std::string m_path;
    std::set<pid_t> m_threads_at_load;  // the process's threads just before dlopen
    std::map<int, std::string> m_files_at_load;  // the process's descriptors then, by number
};

}  // namespace tirov_host
