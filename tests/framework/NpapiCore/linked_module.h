#pragma once

#include <functional>
#include <vector>

#include "NpapiCore/NpapiBrowserHost.h"
#include "NpapiCore/NpapiPluginModule.h"
#include "host/module_library.h"

namespace bridge_test {

// One instance of the linked module: its host, its scriptable object and the page-visible
// object handed to the browser (made on the first request; the module keeps one reference).
struct linked_instance {
    PF::Npapi::NpapiBrowserHostPtr host;
    PF::JSAPIPtr api;
    NPObject* scriptable = nullptr;
};

// The plug-in module of these tests, linked into the test program and handed to the project's
// host by its entry points: one module object over the browser's table, and for each instance
// an NpapiBrowserHost whose scriptable object the test's factory makes. What the module entry
// points will do, reduced to what the bridge's tests need.
// Main thread only.
class linked_module {
public:
    typedef std::function<PF::JSAPIPtr(const PF::Npapi::NpapiBrowserHostPtr&)> api_factory;

    static tirov_host::module_entry_points entry_points();
    // The scriptable object of each instance made from now on.
    static void set_api_factory(api_factory factory);

    // Between NP_Initialize and NP_Shutdown.
    static PF::Npapi::NpapiPluginModule& module();
    // The browser's table as NP_Initialize gave it.
    static const NPNetscapeFuncs& browser_table();
    // The live instances, in creation order.
    static const std::vector<linked_instance*>& instances();
};

}  // namespace bridge_test
