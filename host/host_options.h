#pragma once

#include <cstdint>
#include <string>

namespace tirov_host {

// The host's command line: tirov_host [options] --module MODULE PAGE.html
struct host_options {
    // Throws std::invalid_argument for an unknown option, a missing or bad value, or a missing
    // page or module.
    static host_options parse(int argc, const char* const* argv);
    static std::string usage();

    std::string page;         // the HTML file
    std::string module_path;  // the plug-in module to load
    std::string url;          // location.href; empty: the page's file URL
    bool trace = false;       // print every NPP and NPN call
    bool numbers_as_double = false;  // every page number reaches the module as a Double
    bool methods_first = false;      // a member read asks hasMethod before hasProperty
    // WebKit's rules: a plug-in method call answered false throws "Error calling method on
    // NPObject." in place of any exception the module set; implies numbers_as_double.
    bool webkit_rules = false;
    bool shutdown_twice = false;     // NP_Shutdown is called again after the first
    bool keep_module = false;        // the module is not unloaded after NP_Shutdown
    // The run ends without NP_Shutdown and without unloading the module, as WebKit does: the
    // process exits with the module loaded and its work, its log included, still running.
    bool exit_without_shutdown = false;
    bool has_proxy = false;   // NPN_GetValueForURL answers `proxy` for NPNURLVProxy
    std::string proxy;
    bool coregraphics = true;  // NPNVsupportsCoreGraphicsBool
    bool cocoa = true;         // NPNVsupportsCocoaBool
    std::string screenshot;    // the PNG file of the first plug-in's area; empty: none
    uint16_t table_version;    // version field of the browser's function table
    uint16_t table_size;       // size field (and length) of the browser's function table
    double time_limit = 0;     // seconds the page may run before the run ends; 0: no limit
    bool exit_on_page_error = false;       // the first uncaught page error ends the run
    bool instances_while_parsing = false;  // an instance as the parser meets its element
    bool destroy_during_calls = false;     // tirovHost.destroy destroys at once, also inside calls
    bool help = false;

    host_options();
};

}  // namespace tirov_host
