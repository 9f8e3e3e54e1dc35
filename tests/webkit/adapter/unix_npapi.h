#pragma once
// What the Unix flavour of the plug-in interface declares differently from our Mac
// declarations (platform/npapi), and the layouts both sides must share on Linux x86-64.
//
// The browser and the module exchange these records by address, so a field at another offset
// is read as garbage without a word. The asserts below pin our declarations to the interface's
// published x86-64 layout, which WebKit's Unix build uses as well; where the two flavours
// differ (the window record, the entry points' signatures), the Unix shape is declared here and
// the adapter translates.
//
// The module's three Mac entry points are declared by npapi_functions.h with C linkage; the
// adapter exports NP_Initialize with the Unix signature, so a file that defines the exports
// includes this header, which renames the Mac declarations out of the way.

#include <cstddef>

#define NP_GetEntryPoints tirov_mac_NP_GetEntryPoints
#define NP_Initialize tirov_mac_NP_Initialize
#define NP_Shutdown tirov_mac_NP_Shutdown
#include "npapi/npapi_functions.h"
#undef NP_GetEntryPoints
#undef NP_Initialize
#undef NP_Shutdown

namespace tirov_webkit {

// NPWindow as a Unix browser hands it over: X's drawable (or window) in `window`, and between
// the clip rectangle and the type a pointer to the X display information. The Mac record has
// no ws_info, so its `type` sits 8 bytes earlier.
struct unix_np_window {
    void* window;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    NPRect clipRect;
    void* ws_info;
    NPWindowType type;
};

// The Unix entry point the browser calls in place of the Mac pair NP_GetEntryPoints and
// NP_Initialize: it hands over its own table and the plug-in's table to fill at once.
typedef NPError (*unix_np_initialize)(NPNetscapeFuncs* browser, NPPluginFuncs* plugin);

// One entry of a function table: tables hold code pointers only, 8 bytes each, after the
// 16-bit size and version fields and their padding.
constexpr std::size_t table_entry(std::size_t index) {
    return 8 + 8 * index;
}

static_assert(sizeof(void*) == 8, "the layouts below are those of x86-64");

static_assert(offsetof(unix_np_window, clipRect) == 24 && offsetof(unix_np_window, ws_info) == 32 &&
                  offsetof(unix_np_window, type) == 40 && sizeof(unix_np_window) == 48,
              "the Unix NPWindow");
static_assert(offsetof(NPWindow, clipRect) == 24 && offsetof(NPWindow, type) == 32 &&
                  sizeof(NPWindow) == 40,
              "the Mac NPWindow: no ws_info");
static_assert(sizeof(NPRect) == 8 && sizeof(NPP_t) == 16, "NPRect and NPP");

static_assert(offsetof(NPNetscapeFuncs, geturl) == table_entry(0) &&
                  offsetof(NPNetscapeFuncs, getvalue) == table_entry(16) &&
                  offsetof(NPNetscapeFuncs, setvalue) == table_entry(17) &&
                  offsetof(NPNetscapeFuncs, getstringidentifier) == table_entry(21) &&
                  offsetof(NPNetscapeFuncs, createobject) == table_entry(27) &&
                  offsetof(NPNetscapeFuncs, invoke) == table_entry(30) &&
                  offsetof(NPNetscapeFuncs, setexception) == table_entry(39) &&
                  offsetof(NPNetscapeFuncs, pluginthreadasynccall) == table_entry(43) &&
                  offsetof(NPNetscapeFuncs, construct) == table_entry(44) &&
                  offsetof(NPNetscapeFuncs, scheduletimer) == table_entry(48) &&
                  offsetof(NPNetscapeFuncs, urlredirectresponse) == table_entry(54) &&
                  sizeof(NPNetscapeFuncs) == table_entry(55),
              "the browser's table: its entries in the published order");
static_assert(offsetof(NPPluginFuncs, newp) == table_entry(0) &&
                  offsetof(NPPluginFuncs, event) == table_entry(9) &&
                  offsetof(NPPluginFuncs, javaClass) == table_entry(11) &&
                  offsetof(NPPluginFuncs, getvalue) == table_entry(12) &&
                  offsetof(NPPluginFuncs, getsiteswithdata) == table_entry(18) &&
                  sizeof(NPPluginFuncs) == table_entry(19),
              "the plug-in's table: its entries in the published order");

static_assert(offsetof(NPVariant, value) == 8 && sizeof(NPVariant) == 24 &&
                  sizeof(NPString) == 16 && offsetof(NPString, UTF8Length) == 8,
              "script values");
static_assert(sizeof(NPObject) == 16 && offsetof(NPObject, referenceCount) == 8 &&
                  offsetof(NPClass, allocate) == 8 && offsetof(NPClass, construct) == 96 &&
                  sizeof(NPClass) == 104,
              "script objects and their class record");
static_assert(offsetof(NPStream, end) == 24 && offsetof(NPStream, notifyData) == 32 &&
                  offsetof(NPStream, headers) == 40 && sizeof(NPStream) == 48,
              "streams");
static_assert(sizeof(NPBool) == 1 && sizeof(NPError) == 2 && sizeof(NPIdentifier) == 8,
              "basic types");
static_assert(NPPVpluginNeedsXEmbed == 14 && NPPVpluginDrawingModel == 1000 &&
                  NPPVpluginEventModel == 1001 && NPNVsupportsCoreGraphicsBool == 2001 &&
                  NPNVsupportsCocoaBool == 3001 && NPNVWindowNPObject == 15,
              "the values both flavours give the variables");

}  // namespace tirov_webkit
