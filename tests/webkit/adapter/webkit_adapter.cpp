// The plug-in WebKit loads in place of the module: it speaks the Unix flavour of the plug-in
// interface to WebKit and the Mac flavour to the module, which it loads by the absolute path in
// TIROV_WEBKIT_MODULE and forwards to. What the two flavours do differently is translated
// (browser_table, plugin_table, unix_npapi.h list each translation); everything else goes
// straight through, and every browser call the module makes is checked to come on the main
// thread.
//
// Exports, called by WebKit on its main thread:
//   NP_GetMIMEDescription, NP_GetValue  what a Mac module says in its bundle's property list
//                                       (the module exports neither), stated here;
//   NP_Initialize(browser, plugin)      the Unix pair in one: the module's NP_GetEntryPoints and
//                                       NP_Initialize, in that order;
//   NP_Shutdown                         the module's, then the module is let go of (dlclose).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "webkit/adapter/browser_table.h"
#include "webkit/adapter/main_thread_check.h"
#include "webkit/adapter/module_library.h"
#include "webkit/adapter/plugin_table.h"
#include "webkit/adapter/unix_npapi.h"

namespace {

using namespace tirov_webkit;

const char mime_description[] = "application/x-dunvik-tirov::Dunvik Tirov Plugin";
const char plugin_name[] = "Zarq Voice Plugin";
const char plugin_description[] = "Dunvik Tirov Plugin";

// What NP_Initialize sets up and NP_Shutdown takes down. Members go in reverse order: the
// module is unloaded before the tables its code used.
struct loaded_module {
    std::unique_ptr<browser_table> browser;
    std::unique_ptr<module_library> module;
    std::unique_ptr<plugin_table> plugin;
};

main_thread_check g_check;
std::unique_ptr<loaded_module> g_loaded;  // main thread only

void say(const std::string& line) {
    std::fprintf(stderr, "tirov_webkit_adapter: %s\n", line.c_str());
}

std::unique_ptr<loaded_module> load(const NPNetscapeFuncs& webkit, NPPluginFuncs& plugin) {
    const char* path = std::getenv("TIROV_WEBKIT_MODULE");
    auto loaded = std::make_unique<loaded_module>();
    loaded->browser = std::make_unique<browser_table>(webkit, g_check);
    loaded->module = std::make_unique<module_library>(path ? path : "");

    NPPluginFuncs module_entries{};
    module_entries.size = sizeof module_entries;
    module_entries.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    NPError result = loaded->module->get_entry_points()(&module_entries);
    if (result != NPERR_NO_ERROR)
        throw std::runtime_error("the module's NP_GetEntryPoints answered " +
                                 std::to_string(result));
    NPNetscapeFuncs for_module = loaded->browser->for_module();  // the module copies it
    result = loaded->module->initialize()(&for_module);
    if (result != NPERR_NO_ERROR)
        throw std::runtime_error("the module's NP_Initialize answered " + std::to_string(result));

    loaded->plugin = std::make_unique<plugin_table>(module_entries, *loaded->browser);
    loaded->plugin->fill(plugin);
    say("NP_Initialize: WebKit's tables: browser size " + std::to_string(webkit.size) +
        " version " + std::to_string(webkit.version) + ", plug-in size " +
        std::to_string(plugin.size) + "; module " + path);
    return loaded;
}

}  // namespace

extern "C" {

NP_EXPORT(const char*) NP_GetMIMEDescription(void) {
    return mime_description;
}

NP_EXPORT(NPError) NP_GetValue(void*, NPPVariable variable, void* value) {
    if (!value) return NPERR_INVALID_PARAM;
    switch (variable) {
        case NPPVpluginNameString:
            *static_cast<const char**>(value) = plugin_name;
            return NPERR_NO_ERROR;
        case NPPVpluginDescriptionString:
            *static_cast<const char**>(value) = plugin_description;
            return NPERR_NO_ERROR;
        default:
            return NPERR_INVALID_PARAM;
    }
}

NP_EXPORT(NPError) NP_Initialize(NPNetscapeFuncs* browser, NPPluginFuncs* plugin) {
    if (!browser || !plugin) return NPERR_INVALID_FUNCTABLE_ERROR;
    if (g_loaded) return NPERR_NO_ERROR;
    g_check.start();
    try {
        g_loaded = load(*browser, *plugin);
        return NPERR_NO_ERROR;
    } catch (const std::exception& e) {
        say(std::string("NP_Initialize failed: ") + e.what());
    } catch (...) {
        say("NP_Initialize failed");
    }
    return NPERR_MODULE_LOAD_FAILED_ERROR;
}

NP_EXPORT(NPError) NP_Shutdown(void) {
    if (!g_loaded) return NPERR_NO_ERROR;
    const auto start = std::chrono::steady_clock::now();
    const NPError result = g_loaded->module->shutdown()();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    g_loaded.reset();
    say("NP_Shutdown returned " + std::to_string(result) + " after " +
        std::to_string(took.count()) + " ms");
    return result;
}
}
