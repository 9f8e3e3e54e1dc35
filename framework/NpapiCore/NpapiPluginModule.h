#pragma once

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "npapi/npapi_functions.h"

namespace PF {
namespace Npapi {

// Copies the browser's function table `src` into `dst` entry by entry, as far as both the
// table's version and its size say the browser offers the entry; an entry it does not offer
// stays as `dst` held it. The cross-thread slot always becomes the module's own main-thread
// queue (NpapiPluginModule::scheduleAsyncCallback), whatever the browser offers. `npp` is not
// used. Main thread.
void copyNPBrowserFuncs(NPNetscapeFuncs* dst, const NPNetscapeFuncs* src, NPP npp = nullptr);

class NpapiBrowserHost;
class NpapiPlugin;
typedef boost::shared_ptr<NpapiBrowserHost> NpapiBrowserHostPtr;
typedef boost::shared_ptr<NpapiPlugin> NpapiPluginPtr;

// What a factory throws when it cannot make the instance object: NPP_New answers
// NPERR_INCOMPATIBLE_VERSION_ERROR.
class PluginCreateError : public std::runtime_error {
public:
    explicit PluginCreateError(const std::string& what) : std::runtime_error(what) {}
};

// The record of one instance in its NPP's pdata, from NPP_New to NPP_Destroy. Main thread.
struct NpapiInstanceData {
    NpapiBrowserHostPtr host;
    NpapiPluginPtr plugin;
};

// The instance object of an NPP; empty for a null NPP or one without a record. Main thread.
NpapiPluginPtr getPlugin(NPP npp);

// The base address of the loaded image that holds `address` (the module key of a caller); null
// when the loader cannot say.
const void* imageBaseOf(const void* address);

// The module object of one browser: its copy of the browser's function table and the module-wide
// browser services (memory, identifiers, object references), each of which answers a fixed
// value when the browser's table lacks the entry.
//
// The registry keeps one module object per calling browser image; the process-wide services
// (logging, the factory's global initialisation) start before the first one (PF::ModuleStartup),
// and once the last one is released NP_Shutdown stops them (PF::ModuleShutdown); NPP_New finds
// no module to make an instance with before or after them. The NPP entry points find an instance's
// object through the NPP's record and forward to it. No exception leaves an entry point: each
// catches everything, logs it and answers an error number (NPP_HandleEvent: not handled).
//
// Threads: made and filled on the browser's main thread, and every service and entry point is
// called there; scheduleAsyncCallback on any thread.
class NpapiPluginModule : private boost::noncopyable {
public:
    NpapiPluginModule();  // the table zeroed: every service answers as if the entry were missing
    virtual ~NpapiPluginModule();

    // The module for a browser image, made on first request. The entry points make the first
    // module of the process only once the module's process-wide start-up has run (logging, the
    // factory's global initialisation, the parts of the plug-in's work: PF::ModuleStartup).
    static NpapiPluginModule* GetModule(const void* key);
    // Lets go of the module of a browser image (hosts still made over it keep it). True when it
    // was the last one: the module's shut-down follows. A key that has no module changes
    // nothing and answers false, so a second NP_Shutdown shuts nothing down twice.
    static bool ReleaseModule(const void* key);
    // The number of live module objects.
    static int32_t liveModules() { return PluginModuleInitialized; }

    // The thirteen NPP entry points into the browser's structure, as far as its size reaches;
    // nothing else of it is written.
    void getPluginFuncs(NPPluginFuncs* pFuncs);
    // Plug-in API 0.27; the browser's version from its table's version field.
    void Version(int* plugin_major, int* plugin_minor, int* netscape_major,
                 int* netscape_minor) const;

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
    // True without asking the browser for an identifier whose name is known.
    bool IdentifierIsString(NPIdentifier identifier) const;
    // The browser's text, which the caller frees with MemFree.
    NPUTF8* UTF8FromIdentifier(NPIdentifier identifier) const;
    // The name as a string of valid UTF-8 (empty for an integer identifier); the browser's
    // text is freed. A string identifier's name is asked of the browser once and then kept
    // (see m_names).
    std::string StringFromIdentifier(NPIdentifier identifier) const;
    // The same name held by the module, valid while the module lives; null for an identifier
    // the browser does not call a string or gives no text for.
    const std::string* IdentifierName(NPIdentifier identifier) const;
    int32_t IntFromIdentifier(NPIdentifier identifier) const;
    NPObject* RetainObject(NPObject* npobj) const;
    void ReleaseObject(NPObject* npobj) const;

    // The NPP entry points (browser's main thread).
    static NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                           char* argn[], char* argv[], NPSavedData* saved);
    static NPError NPP_Destroy(NPP instance, NPSavedData** save);
    static NPError NPP_SetWindow(NPP instance, NPWindow* window);
    static NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                 uint16_t* stype);
    static NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
    static int32_t NPP_WriteReady(NPP instance, NPStream* stream);
    static int32_t NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len,
                             void* buffer);
    static void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname);
    static void NPP_Print(NPP instance, NPPrint* platformPrint);
    static int16_t NPP_HandleEvent(NPP instance, void* event);
    static void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData);
    static NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value);
    static NPError NPP_SetValue(NPP instance, NPNVariable variable, void* value);

private:
    // Steps 3 to 9 of NPP_New for the module of `key`; whatever it did is undone before an
    // exception leaves it.
    static NPError newInstance(const void* key, NPMIMEType pluginType, NPP instance, int16_t argc,
                               char* argn[], char* argv[]);
    // Takes an instance apart: host, instance object, record and queue, each step even when an
    // earlier one failed. False when a step threw.
    static bool destroyInstance(NPP instance, NpapiInstanceData* data) noexcept;

    // Shared with the hosts made over each module: a host that outlives NP_Shutdown (its last
    // reference held by a late worker) still reads a live module.
    static std::map<const void*, boost::shared_ptr<NpapiPluginModule>> m_modules;
    static int32_t PluginModuleInitialized;

    NPNetscapeFuncs m_browserFuncs;
    boost::thread::id m_threadId;
    // The names of the string identifiers met so far. The browser keeps a string identifier for
    // its whole lifetime (the same name always gives the same identifier), so a name once asked
    // for stays right: a page's member call then costs no browser call for its name. Integer
    // identifiers are never kept here. Main thread only, like every identifier service; emptied
    // when the browser's table is set anew and gone with the module. A kept name stays at its
    // address until then (new entries move none), so callers may hold it for a call.
    mutable std::unordered_map<NPIdentifier, std::string> m_names;
};

}  // namespace Npapi
}  // namespace PF
