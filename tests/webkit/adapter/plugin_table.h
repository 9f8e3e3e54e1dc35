#pragma once

#include <map>
#include <string>

#include "webkit/adapter/browser_table.h"
#include "webkit/adapter/unix_npapi.h"

namespace tirov_webkit {

// The plug-in's function table as WebKit gets it: the module's NPP entries, straight through,
// except where the Unix flavour differs:
//   - NPP_New first makes the instance windowless (NPN_SetValue of NPPVpluginWindowBool false):
//     WebKit on Linux gives a windowed instance an X window only through XEmbed, and a Mac
//     module draws into what the browser hands it.
//   - NPP_SetWindow turns WebKit's Unix NPWindow into a Mac one: position, size and clip as
//     given, the type kept, no X drawable in `window` (null: the module gets no drawing context
//     and draws nothing) and no ws_info. The record stays the instance's until the next call, as
//     the interface promises.
//   - NPP_HandleEvent never hands an X event to the module (it expects Cocoa records): every
//     event is answered "not handled".
//   - NPP_GetValue answers NPPVpluginNeedsXEmbed false, an X question the module does not know.
//   - NPP_Print is not offered: the Unix NPPrint holds the Unix NPWindow, and the module prints
//     nothing.
// Each instance's making and end is written on standard error with its element's id
// ("tirov_webkit_adapter: NPP_Destroy #voice"), after the module's NPP_Destroy has returned,
// so that a test can tell when WebKit made or destroyed which instance.
// Made and released on the main thread (NP_Initialize, NP_Shutdown), one at a time; WebKit calls
// its entries on the main thread.
class plugin_table {
public:
    plugin_table(const NPPluginFuncs& module, const browser_table& browser);
    ~plugin_table();
    plugin_table(const plugin_table&) = delete;
    plugin_table& operator=(const plugin_table&) = delete;

    // Writes the entries into WebKit's table as far as its size reaches.
    void fill(NPPluginFuncs& webkit) const;

private:
    static NPError new_instance(NPMIMEType type, NPP npp, uint16_t mode, int16_t argc, char* argn[],
                                char* argv[], NPSavedData* saved);
    static NPError destroy(NPP npp, NPSavedData** save);
    static NPError set_window(NPP npp, NPWindow* window);
    static int16_t handle_event(NPP npp, void* event);
    static NPError get_value(NPP npp, NPPVariable variable, void* value);

    NPPluginFuncs m_module;
    const browser_table& m_browser;
    std::map<NPP, NPWindow> m_windows;  // the Mac record each instance was last given
    std::map<NPP, std::string> m_ids;   // each live instance's element id
};

}  // namespace tirov_webkit
