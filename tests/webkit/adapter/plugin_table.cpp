/*
 * Answers WebKit's plug-in calls on behalf of the module. fill() writes either static functions or
 * the module's own pointers into WebKit's table. The static ones get no context argument, so they
 * find the one live plugin_table through g_active, which must exist as long as WebKit may call
 * them. new_instance and set_window create the instance's entries in m_ids and m_windows, and
 * destroy erases them.
 */
#include "webkit/adapter/plugin_table.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tirov_webkit {

namespace {

plugin_table* g_active = nullptr;

// The element's id among the instance's attributes, "" without one.
std::string element_id(int16_t argc, char* argn[], char* argv[]) {
    for (int16_t i = 0; i < argc; ++i)
        if (argn[i] && argv[i] && std::strcmp(argn[i], "id") == 0) return argv[i];
    return std::string();
}

}  // namespace

plugin_table::plugin_table(const NPPluginFuncs& module, const browser_table& browser)
    : m_module(module), m_browser(browser) {
    if (g_active) throw std::logic_error("a second plug-in table while one is in use");
    g_active = this;
}

plugin_table::~plugin_table() {
    g_active = nullptr;
}

void plugin_table::fill(NPPluginFuncs& webkit) const {
    // event is entry 9, at 8 + 8 * 9 = 80, so it ends at 88: a size of 88 admits it, while with a
    // size of 80 that memory is left untouched.
    const auto fits = [&webkit](const void* entry) {
        return static_cast<std::size_t>(static_cast<const char*>(entry) -
                                        reinterpret_cast<const char*>(&webkit)) +
                   sizeof(void*) <=
               webkit.size;
    };
#define TIROV_SET(field, value) \
    if (fits(&webkit.field)) webkit.field = value
    // newp, destroy and setwindow are wrapped only when the module has them, because their
    // wrappers call the module's pointer without testing it.
    TIROV_SET(newp, m_module.newp ? &new_instance : nullptr);
    TIROV_SET(destroy, m_module.destroy ? &destroy : nullptr);
    TIROV_SET(setwindow, m_module.setwindow ? &set_window : nullptr);
    TIROV_SET(newstream, m_module.newstream);
    TIROV_SET(destroystream, m_module.destroystream);
    TIROV_SET(asfile, m_module.asfile);
    TIROV_SET(writeready, m_module.writeready);
    TIROV_SET(write, m_module.write);
    TIROV_SET(print, nullptr);
    TIROV_SET(event, &handle_event);
    TIROV_SET(urlnotify, m_module.urlnotify);
    TIROV_SET(javaClass, nullptr);
    TIROV_SET(getvalue, &get_value);
    TIROV_SET(setvalue, m_module.setvalue);
    TIROV_SET(gotfocus, m_module.gotfocus);
    TIROV_SET(lostfocus, m_module.lostfocus);
    TIROV_SET(urlredirectnotify, m_module.urlredirectnotify);
    TIROV_SET(clearsitedata, m_module.clearsitedata);
    TIROV_SET(getsiteswithdata, m_module.getsiteswithdata);
#undef TIROV_SET
}

NPError plugin_table::new_instance(NPMIMEType type, NPP npp, uint16_t mode, int16_t argc,
                                   char* argn[], char* argv[], NPSavedData* saved) {
    const NPNetscapeFuncs& webkit = g_active->m_browser.webkit();
    // The null pointer is the value false itself, not a missing argument. A refusal is only
    // logged, and the module is asked for its instance all the same.
    if (!webkit.setvalue || webkit.setvalue(npp, NPPVpluginWindowBool, nullptr) != NPERR_NO_ERROR)
        std::fprintf(stderr, "tirov_webkit_adapter: WebKit refused a windowless instance\n");
    // Called from here, never jumped to (CMakeLists.txt): the module finds its module object by
    // the image NPP_New returns to.
    const NPError result = g_active->m_module.newp(type, npp, mode, argc, argn, argv, saved);
    if (result == NPERR_NO_ERROR) {
        const std::string id = element_id(argc, argn, argv);
        std::fprintf(stderr, "tirov_webkit_adapter: NPP_New #%s\n", id.c_str());
        g_active->m_ids[npp] = id;
    }
    return result;
}

NPError plugin_table::destroy(NPP npp, NPSavedData** save) {
    // The module goes first: the window record it was given by set_window lives in m_windows and
    // must last until this call has returned.
    const NPError result = g_active->m_module.destroy(npp, save);
    std::fprintf(stderr, "tirov_webkit_adapter: NPP_Destroy #%s\n", g_active->m_ids[npp].c_str());
    g_active->m_ids.erase(npp);
    g_active->m_windows.erase(npp);
    return result;
}

NPError plugin_table::set_window(NPP npp, NPWindow* window) {
    if (!window) return g_active->m_module.setwindow(npp, nullptr);
    // What WebKit hands over is the Unix record, whatever the declared type says.
    const auto& unix_window = *reinterpret_cast<const unix_np_window*>(window);
    // The first call for an instance creates its record. Map nodes do not move when others are
    // added or erased, so the address given to the module stays good until destroy.
    NPWindow& mac = g_active->m_windows[npp];
    mac.window = nullptr;
    mac.x = unix_window.x;
    mac.y = unix_window.y;
    mac.width = unix_window.width;
    mac.height = unix_window.height;
    mac.clipRect = unix_window.clipRect;
    mac.type = unix_window.type;
    return g_active->m_module.setwindow(npp, &mac);
}

int16_t plugin_table::handle_event(NPP, void*) {
    return 0;
}

NPError plugin_table::get_value(NPP npp, NPPVariable variable, void* value) {
    if (variable == NPPVpluginNeedsXEmbed) {
        *static_cast<NPBool*>(value) = false;
        return NPERR_NO_ERROR;
    }
    // get_value is installed even when the module has no getvalue, since the XEmbed question is
    // answered here, so the pointer needs this test.
    if (!g_active->m_module.getvalue) return NPERR_GENERIC_ERROR;
    return g_active->m_module.getvalue(npp, variable, value);
}

}  // namespace tirov_webkit
