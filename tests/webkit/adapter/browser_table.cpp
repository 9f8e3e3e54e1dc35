/*
 * Builds the function table through which a plug-in module calls the browser, and holds the
 * functions behind it. The constructor copies WebKit's table, fills a second one with wrappers for
 * the entries WebKit offers, and publishes itself in g_active. A wrapper is a plain function
 * without a context argument, so it reaches the live table through active(), which also reports a
 * wrong thread, and then forwards to the copied WebKit entry. get_value and set_value answer some
 * questions themselves.
 */
#include "webkit/adapter/browser_table.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tirov_webkit {

namespace {

// The table the module calls through; its entries find it here.
std::atomic<const browser_table*> g_active{nullptr};

// The table in use for a call of the module; a call after NP_Shutdown, when there is none, is a
// breach that ends the run at once.
const browser_table& active(const char* call) {
    const browser_table* table = g_active.load();
    if (!table) {
        std::fprintf(stderr, "tirov_webkit_adapter: breach: %s: called after NP_Shutdown\n", call);
        std::abort();
    }
    // Only reports: a call off the main thread is still forwarded afterwards, so one run can show
    // several breaches.
    table->check().expect_main(call);
    return *table;
}

// The entries that go straight through behind the main-thread check, with the names the
// breaches give them. getvalue and setvalue have wrappers of their own;
// pluginthreadasynccall goes straight through unchecked.
// clang-format off
#define TIROV_CHECKED_ENTRIES(X)                                  \
    X(geturl, NPN_GetURL)                                     \
    X(posturl, NPN_PostURL)                                   \
    X(requestread, NPN_RequestRead)                           \
    X(newstream, NPN_NewStream)                               \
    X(write, NPN_Write)                                       \
    X(destroystream, NPN_DestroyStream)                       \
    X(status, NPN_Status)                                     \
    X(uagent, NPN_UserAgent)                                  \
    X(memalloc, NPN_MemAlloc)                                 \
    X(memfree, NPN_MemFree)                                   \
    X(memflush, NPN_MemFlush)                                 \
    X(reloadplugins, NPN_ReloadPlugins)                       \
    X(getJavaEnv, NPN_GetJavaEnv)                             \
    X(getJavaPeer, NPN_GetJavaPeer)                           \
    X(geturlnotify, NPN_GetURLNotify)                         \
    X(posturlnotify, NPN_PostURLNotify)                       \
    X(invalidaterect, NPN_InvalidateRect)                     \
    X(invalidateregion, NPN_InvalidateRegion)                 \
    X(forceredraw, NPN_ForceRedraw)                           \
    X(getstringidentifier, NPN_GetStringIdentifier)           \
    X(getstringidentifiers, NPN_GetStringIdentifiers)         \
    X(getintidentifier, NPN_GetIntIdentifier)                 \
    X(identifierisstring, NPN_IdentifierIsString)             \
    X(utf8fromidentifier, NPN_UTF8FromIdentifier)             \
    X(intfromidentifier, NPN_IntFromIdentifier)               \
    X(createobject, NPN_CreateObject)                         \
    X(retainobject, NPN_RetainObject)                         \
    X(releaseobject, NPN_ReleaseObject)                       \
    X(invoke, NPN_Invoke)                                     \
    X(invokeDefault, NPN_InvokeDefault)                       \
    X(evaluate, NPN_Evaluate)                                 \
    X(getproperty, NPN_GetProperty)                           \
    X(setproperty, NPN_SetProperty)                           \
    X(removeproperty, NPN_RemoveProperty)                     \
    X(hasproperty, NPN_HasProperty)                           \
    X(hasmethod, NPN_HasMethod)                               \
    X(releasevariantvalue, NPN_ReleaseVariantValue)           \
    X(setexception, NPN_SetException)                         \
    X(pushpopupsenabledstate, NPN_PushPopupsEnabledState)     \
    X(poppopupsenabledstate, NPN_PopPopupsEnabledState)       \
    X(enumerate, NPN_Enumerate)                               \
    X(construct, NPN_Construct)                               \
    X(getvalueforurl, NPN_GetValueForURL)                     \
    X(setvalueforurl, NPN_SetValueForURL)                     \
    X(getauthenticationinfo, NPN_GetAuthenticationInfo)       \
    X(scheduletimer, NPN_ScheduleTimer)                       \
    X(unscheduletimer, NPN_UnscheduleTimer)                   \
    X(popupcontextmenu, NPN_PopUpContextMenu)                 \
    X(convertpoint, NPN_ConvertPoint)                         \
    X(handleevent, NPN_HandleEvent)                           \
    X(unfocusinstance, NPN_UnfocusInstance)                   \
    X(urlredirectresponse, NPN_URLRedirectResponse)
// clang-format on

#define TIROV_NAME(field, name) constexpr char name_##field[] = #name;
// Gives each listed entry a named array, such as name_geturl holding "NPN_GetURL". The names
// become template arguments of checked, where C++ accepts the address of a static array but not a
// string literal.
TIROV_CHECKED_ENTRIES(TIROV_NAME)
#undef TIROV_NAME

// Forwards one entry to WebKit's after the main-thread check.
template <class Entry, Entry NPNetscapeFuncs::*Field, const char* Name>
struct checked;

// Splits the field's function pointer type into its result R and arguments A, so that call has
// exactly the signature of the entry it stands for. Field and Name are template arguments because
// a plain function pointer carries no state: each entry gets a function of its own.
template <class R, class... A, R (*NPNetscapeFuncs::*Field)(A...), const char* Name>
struct checked<R (*)(A...), Field, Name> {
    static R call(A... args) { return (active(Name).webkit().*Field)(args...); }
};

NPError get_value(NPP npp, NPNVariable variable, void* value) {
    const browser_table& table = active("NPN_GetValue");
    switch (variable) {
        case NPNVsupportsCoreGraphicsBool:
        case NPNVsupportsCocoaBool:
            *static_cast<NPBool*>(value) = true;
            return NPERR_NO_ERROR;
        default:
            return table.webkit().getvalue(npp, variable, value);
    }
}

NPError set_value(NPP npp, NPPVariable variable, void* value) {
    const browser_table& table = active("NPN_SetValue");
    // For the two models the pointer itself carries the number, so it is compared as an integer
    // and not dereferenced. Another model gets NPERR_GENERIC_ERROR, and WebKit is not asked.
    const intptr_t chosen = reinterpret_cast<intptr_t>(value);
    switch (variable) {
        case NPPVpluginDrawingModel:
            return chosen == NPDrawingModelCoreGraphics ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
        case NPPVpluginEventModel:
            return chosen == NPEventModelCocoa ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
        default:
            return table.webkit().setvalue(npp, variable, value);
    }
}

// Whether WebKit's table, which ends at its size, holds the entry.
template <class Entry>
bool offered(const NPNetscapeFuncs& table, Entry NPNetscapeFuncs::*field) {
    // The end of the field, counted from the start of the table. getvalue is entry 16, at 8 + 8 *
    // 16 = 136, so it ends at 144: a table of size 144 holds it, one of size 136 does not.
    const std::size_t end =
        static_cast<std::size_t>(reinterpret_cast<const char*>(&(table.*field)) -
                                 reinterpret_cast<const char*>(&table)) +
        sizeof(Entry);
    return end <= table.size && table.*field;
}

}  // namespace

browser_table::browser_table(const NPNetscapeFuncs& webkit, main_thread_check& check)
    : m_check(check) {
    if (g_active) throw std::logic_error("a second browser table while one is in use");
    // The smaller size bounds the copy on both sides. A shorter WebKit table leaves the tail of
    // m_webkit null from its initialiser; a longer one is cut at the last entry our declaration
    // has.
    std::memcpy(&m_webkit, &webkit, std::min<std::size_t>(webkit.size, sizeof m_webkit));
    // The module is told of no more than both sides have: our struct is 448 bytes, so a WebKit
    // size of 400 stays 400 and one of 500 becomes 448. The result therefore fits 16 bits.
    m_for_module.size =
        static_cast<uint16_t>(std::min<std::size_t>(webkit.size, sizeof m_for_module));
    m_for_module.version = webkit.version;
#define TIROV_WRAP(field, name)                                                                  \
    if (offered(m_webkit, &NPNetscapeFuncs::field))                                              \
        m_for_module.field = &checked<decltype(NPNetscapeFuncs::field), &NPNetscapeFuncs::field, \
                                      name_##field>::call;
    // Expands to one test and one assignment for each listed entry. An entry not offered keeps the
    // null from m_for_module's initialiser, so these wrappers do not forward to a null WebKit
    // entry.
    TIROV_CHECKED_ENTRIES(TIROV_WRAP)
#undef TIROV_WRAP
    if (offered(m_webkit, &NPNetscapeFuncs::getvalue)) m_for_module.getvalue = &get_value;
    if (offered(m_webkit, &NPNetscapeFuncs::setvalue)) m_for_module.setvalue = &set_value;
    if (offered(m_webkit, &NPNetscapeFuncs::pluginthreadasynccall))
        m_for_module.pluginthreadasynccall = m_webkit.pluginthreadasynccall;
    // Comes last, when both tables are filled, so that no wrapper finds a half-built one.
    g_active.store(this);
}

browser_table::~browser_table() {
    g_active.store(nullptr);
}

}  // namespace tirov_webkit
