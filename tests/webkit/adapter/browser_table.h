#pragma once

#include "webkit/adapter/main_thread_check.h"
#include "webkit/adapter/unix_npapi.h"

namespace tirov_webkit {

// The browser's function table as the module gets it. WebKit's entries go straight through, each
// behind the main-thread check (all but NPN_PluginThreadAsyncCall, the one entry meant for other
// threads), except the two questions where the Mac flavour differs:
//   - NPN_GetValue answers NPNVsupportsCoreGraphicsBool and NPNVsupportsCocoaBool true, as a
//     Mac browser does; WebKit on Linux knows neither.
//   - NPN_SetValue accepts the CoreGraphics drawing model and the Cocoa event model and keeps
//     them: WebKit on Linux would refuse them, and it draws the instance windowless whatever
//     the module chose (plugin_table makes it so).
// An entry that WebKit's table does not reach (its size) or leaves empty stays null, so the
// module does without it.
// Made and released on the main thread (NP_Initialize, NP_Shutdown); one at a time. Its entries
// run on whichever thread calls them.
class browser_table {
public:
    browser_table(const NPNetscapeFuncs& webkit, main_thread_check& check);
    ~browser_table();
    browser_table(const browser_table&) = delete;
    browser_table& operator=(const browser_table&) = delete;

    const NPNetscapeFuncs& for_module() const { return m_for_module; }
    // WebKit's own table, for the adapter's own calls.
    const NPNetscapeFuncs& webkit() const { return m_webkit; }
    main_thread_check& check() const { return m_check; }

private:
    NPNetscapeFuncs m_webkit{};  // as far as WebKit's size reaches; the rest null
    NPNetscapeFuncs m_for_module{};
    main_thread_check& m_check;
};

}  // namespace tirov_webkit
