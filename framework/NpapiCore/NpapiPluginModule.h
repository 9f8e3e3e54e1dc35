#pragma once

#include <boost/noncopyable.hpp>
#include <boost/thread/thread.hpp>
#include <string>

#include "npapi/npapi_functions.h"

namespace PF {
namespace Npapi {

// Copies the browser's function table `src` into `dst` entry by entry, as far as both the
// table's version and its size say the browser offers the entry; an entry it does not offer
// stays as `dst` held it. The cross-thread slot always becomes the module's own main-thread
// queue (NpapiPluginModule::scheduleAsyncCallback), whatever the browser offers. `npp` is not
// used. Main thread.
void copyNPBrowserFuncs(NPNetscapeFuncs* dst, const NPNetscapeFuncs* src, NPP npp = nullptr);

// The module object of one browser: its copy of the browser's function table and the module-wide
// browser services (memory, identifiers, object references), each of which answers a fixed
// value when the browser's table lacks the entry.
//
// Threads: made and filled on the browser's main thread, and every service is called there;
// scheduleAsyncCallback on any thread.
class NpapiPluginModule : private boost::noncopyable {
public:
    NpapiPluginModule();  // the table zeroed: every service answers as if the entry were missing
    virtual ~NpapiPluginModule();

    void setNetscapeFuncs(const NPNetscapeFuncs* pFuncs);
    const NPNetscapeFuncs& browserFuncs() const { return m_browserFuncs; }

    // Stands in every copied table's cross-thread slot: hands the call to the process-wide
    // main-thread queue of the instance. Any thread.
    static void scheduleAsyncCallback(NPP npp, void (*func)(void*), void* userData);

    void* MemAlloc(uint32_t size) const;
    void MemFree(void* ptr) const;
    uint32_t MemFlush(uint32_t size) const;
    void ReloadPlugins(bool reloadPages) const;
    void ReleaseVariantValue(NPVariant* variant) const;
    NPIdentifier GetStringIdentifier(const NPUTF8* name) const;
    void GetStringIdentifiers(const NPUTF8** names, int32_t nameCount,
                              NPIdentifier* identifiers) const;
    NPIdentifier GetIntIdentifier(int32_t intid) const;
    bool IdentifierIsString(NPIdentifier identifier) const;
    // The browser's text, which the caller frees with MemFree.
    NPUTF8* UTF8FromIdentifier(NPIdentifier identifier) const;
    // The name as a string (empty for an integer identifier); the browser's text is freed.
    std::string StringFromIdentifier(NPIdentifier identifier) const;
    int32_t IntFromIdentifier(NPIdentifier identifier) const;
    NPObject* RetainObject(NPObject* npobj) const;
    void ReleaseObject(NPObject* npobj) const;

private:
    NPNetscapeFuncs m_browserFuncs;
    boost::thread::id m_threadId;
};

}  // namespace Npapi
}  // namespace PF
