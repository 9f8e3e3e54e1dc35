/*
 * Stands between the browser's C interface and the plug-in objects. The browser's function table
 * is copied into a module object, found by the base address of a loaded image, and wrapper methods
 * call through that copy with a fallback for missing entries. In return the browser gets a table
 * of static entry points. NPP_New builds a host and a plug-in object and hangs their record on the
 * instance's pdata; later entries find the record there and forward the call, turning exceptions
 * into fixed answers. NPP_Destroy takes the record apart again, in an order that keeps late calls
 * harmless to the browser.
 */
#include "NpapiCore/NpapiPluginModule.h"

#include <dlfcn.h>

#include <boost/make_shared.hpp>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>

#include "NpapiCore/NpapiBrowserHost.h"
#include "NpapiCore/NpapiPlugin.h"
#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/FactoryBase.h"
#include "PluginCore/Mac/OneShotManager.h"
#include "ScriptingCore/utf8_tools.h"

namespace PF {
namespace Npapi {

namespace {

// Copies one entry when the browser offers it: its version says so and the table, which ends at
// its size, reaches that far. A table shorter than the entry is never read past its end.
template <class Entry>
void copyEntry(NPNetscapeFuncs* dst, const NPNetscapeFuncs* src, Entry NPNetscapeFuncs::*entry,
               bool offered = true) {
    // The end is the entry's offset plus its own size. With two 16-bit fields in front and 8-byte
    // pointers, geturl lies at offset 8 and ends at 16, so a table of size 16 offers it and one of
    // size 15 does not.
    const std::size_t end = static_cast<std::size_t>(reinterpret_cast<const char*>(&(src->*entry)) -
                                                     reinterpret_cast<const char*>(src)) +
                            sizeof(Entry);
    // An entry that is not offered leaves dst untouched, which means null in a table that was
    // cleared beforehand. The wrapper methods test for that null before they call.
    if (offered && src->size >= end) dst->*entry = src->*entry;
}

}  // namespace

void copyNPBrowserFuncs(NPNetscapeFuncs* dst, const NPNetscapeFuncs* src, NPP) {
    dst->size = src->size;
    dst->version = src->version;
    const uint16_t version = src->version;

    // For the entries up to construct the table's size alone decides; the version is not asked.
    copyEntry(dst, src, &NPNetscapeFuncs::geturl);
    copyEntry(dst, src, &NPNetscapeFuncs::posturl);
    copyEntry(dst, src, &NPNetscapeFuncs::requestread);
    copyEntry(dst, src, &NPNetscapeFuncs::newstream);
    copyEntry(dst, src, &NPNetscapeFuncs::write);
    copyEntry(dst, src, &NPNetscapeFuncs::destroystream);
    copyEntry(dst, src, &NPNetscapeFuncs::status);
    copyEntry(dst, src, &NPNetscapeFuncs::uagent);
    copyEntry(dst, src, &NPNetscapeFuncs::memalloc);
    copyEntry(dst, src, &NPNetscapeFuncs::memfree);
    copyEntry(dst, src, &NPNetscapeFuncs::memflush);
    copyEntry(dst, src, &NPNetscapeFuncs::reloadplugins);
    // getJavaEnv and getJavaPeer: never.
    copyEntry(dst, src, &NPNetscapeFuncs::geturlnotify);
    copyEntry(dst, src, &NPNetscapeFuncs::posturlnotify);
    copyEntry(dst, src, &NPNetscapeFuncs::getvalue);
    copyEntry(dst, src, &NPNetscapeFuncs::setvalue);
    copyEntry(dst, src, &NPNetscapeFuncs::invalidaterect);
    copyEntry(dst, src, &NPNetscapeFuncs::invalidateregion);
    copyEntry(dst, src, &NPNetscapeFuncs::forceredraw);
    copyEntry(dst, src, &NPNetscapeFuncs::getstringidentifier);
    copyEntry(dst, src, &NPNetscapeFuncs::getstringidentifiers);
    copyEntry(dst, src, &NPNetscapeFuncs::getintidentifier);
    copyEntry(dst, src, &NPNetscapeFuncs::identifierisstring);
    copyEntry(dst, src, &NPNetscapeFuncs::utf8fromidentifier);
    copyEntry(dst, src, &NPNetscapeFuncs::intfromidentifier);
    copyEntry(dst, src, &NPNetscapeFuncs::createobject);
    copyEntry(dst, src, &NPNetscapeFuncs::retainobject);
    copyEntry(dst, src, &NPNetscapeFuncs::releaseobject);
    copyEntry(dst, src, &NPNetscapeFuncs::invoke);
    copyEntry(dst, src, &NPNetscapeFuncs::invokeDefault);
    copyEntry(dst, src, &NPNetscapeFuncs::evaluate);
    copyEntry(dst, src, &NPNetscapeFuncs::getproperty);
    copyEntry(dst, src, &NPNetscapeFuncs::setproperty);
    copyEntry(dst, src, &NPNetscapeFuncs::removeproperty);
    copyEntry(dst, src, &NPNetscapeFuncs::hasproperty);
    copyEntry(dst, src, &NPNetscapeFuncs::hasmethod);
    copyEntry(dst, src, &NPNetscapeFuncs::releasevariantvalue);
    copyEntry(dst, src, &NPNetscapeFuncs::setexception);
    copyEntry(dst, src, &NPNetscapeFuncs::construct);
    // From here on two conditions must hold: the version has to announce the feature and the size
    // has to reach the entry. A browser with a large table but an older version therefore leaves
    // these null.
    copyEntry(dst, src, &NPNetscapeFuncs::pushpopupsenabledstate,
              version >= NPVERS_HAS_POPUPS_ENABLED_STATE);
    copyEntry(dst, src, &NPNetscapeFuncs::poppopupsenabledstate,
              version >= NPVERS_HAS_POPUPS_ENABLED_STATE);
    copyEntry(dst, src, &NPNetscapeFuncs::enumerate, version >= NPVERS_HAS_NPOBJECT_ENUM);
    copyEntry(dst, src, &NPNetscapeFuncs::getvalueforurl, version >= NPVERS_HAS_URL_AND_AUTH_INFO);
    copyEntry(dst, src, &NPNetscapeFuncs::setvalueforurl, version >= NPVERS_HAS_URL_AND_AUTH_INFO);
    copyEntry(dst, src, &NPNetscapeFuncs::getauthenticationinfo,
              version >= NPVERS_HAS_URL_AND_AUTH_INFO);
    copyEntry(dst, src, &NPNetscapeFuncs::scheduletimer, version >= NPVERS_MACOSX_HAS_COCOA_EVENTS);
    copyEntry(dst, src, &NPNetscapeFuncs::unscheduletimer,
              version >= NPVERS_MACOSX_HAS_COCOA_EVENTS);
    // Calls from other threads go through the module's own queue, whatever the browser offers.
    dst->pluginthreadasynccall = &NpapiPluginModule::scheduleAsyncCallback;
}

namespace {

// The record of a valid NPP, or null.
NpapiInstanceData* recordOf(NPP npp) {
    // Besides a null NPP, this gives null while pdata is unset: before newInstance attaches the
    // record and after destroyInstance clears it.
    return npp ? static_cast<NpapiInstanceData*>(npp->pdata) : nullptr;
}

}  // namespace

NpapiPluginPtr getPlugin(NPP npp) {
    // The caller receives its own shared reference, so the plug-in object outlives the record if
    // the instance is destroyed meanwhile.
    const NpapiInstanceData* data = recordOf(npp);
    return data ? data->plugin : NpapiPluginPtr();
}

// Every address inside one loaded image gives the same base, which makes the result usable as a
// key for that image. An address that belongs to no image gives null.
const void* imageBaseOf(const void* address) {
    Dl_info info;
    if (!dladdr(address, &info)) return nullptr;
    return info.dli_fbase;
}

std::map<const void*, boost::shared_ptr<NpapiPluginModule>> NpapiPluginModule::m_modules;
// Counts the entries of m_modules: up by one when GetModule inserts, down by one when
// ReleaseModule erases.
int32_t NpapiPluginModule::PluginModuleInitialized = 0;

// Finds the module of this key or makes it on the spot, so asking is enough to create one. The map
// keeps ownership; the raw pointer is good only while the map or another shared reference holds
// the module.
NpapiPluginModule* NpapiPluginModule::GetModule(const void* key) {
    const auto found = m_modules.find(key);
    if (found != m_modules.end()) return found->second.get();
    const boost::shared_ptr<NpapiPluginModule> module(new NpapiPluginModule());
    m_modules[key] = module;
    ++PluginModuleInitialized;
    return module.get();
}

// True only when the last module has gone. With two modules the first release takes the count from
// 2 to 1 and answers false, the second takes it to 0 and answers true. An unknown key answers
// false and leaves the count alone.
bool NpapiPluginModule::ReleaseModule(const void* key) {
    const auto found = m_modules.find(key);
    if (found == m_modules.end()) return false;
    m_modules.erase(found);
    return --PluginModuleInitialized == 0;
}

// The browser must have filled in the size before this call, because it bounds every write. Only
// the function entries are set; size and version stay as the browser left them.
void NpapiPluginModule::getPluginFuncs(NPPluginFuncs* pFuncs) {
    // The browser's structure ends at its size: an entry beyond it is not written.
    const auto fits = [pFuncs](const void* entry, std::size_t size) {
        return static_cast<std::size_t>(static_cast<const char*>(entry) -
                                        reinterpret_cast<const char*>(pFuncs)) +
                   size <=
               pFuncs->size;
    };
// Only the address and the size of the field are used for the test, so an entry beyond the end is
// neither read nor written.
#define TIROV_SET_ENTRY(field, function) \
    if (fits(&pFuncs->field, sizeof pFuncs->field)) pFuncs->field = &function
    TIROV_SET_ENTRY(newp, NPP_New);
    TIROV_SET_ENTRY(destroy, NPP_Destroy);
    TIROV_SET_ENTRY(setwindow, NPP_SetWindow);
    TIROV_SET_ENTRY(newstream, NPP_NewStream);
    TIROV_SET_ENTRY(destroystream, NPP_DestroyStream);
    TIROV_SET_ENTRY(asfile, NPP_StreamAsFile);
    TIROV_SET_ENTRY(writeready, NPP_WriteReady);
    TIROV_SET_ENTRY(write, NPP_Write);
    TIROV_SET_ENTRY(print, NPP_Print);
    TIROV_SET_ENTRY(event, NPP_HandleEvent);
    TIROV_SET_ENTRY(urlnotify, NPP_URLNotify);
    TIROV_SET_ENTRY(getvalue, NPP_GetValue);
    TIROV_SET_ENTRY(setvalue, NPP_SetValue);
#undef TIROV_SET_ENTRY
}

// The browser packs its version into one number, major in the high byte and minor in the low one:
// 27 splits into 0 and 27. Before setNetscapeFuncs has run, both halves are 0.
void NpapiPluginModule::Version(int* plugin_major, int* plugin_minor, int* netscape_major,
                                int* netscape_minor) const {
    *plugin_major = NP_VERSION_MAJOR;
    *plugin_minor = NP_VERSION_MINOR;
    *netscape_major = m_browserFuncs.version >> 8;
    *netscape_minor = m_browserFuncs.version & 0xFF;
}

NpapiPluginModule::NpapiPluginModule() : m_threadId(boost::this_thread::get_id()) {
    // The cleared table is what lets each wrapper method recognise an entry the browser never
    // supplied.
    std::memset(&m_browserFuncs, 0, sizeof m_browserFuncs);
}

NpapiPluginModule::~NpapiPluginModule() {}

// The table is copied entry by entry, so the module does not depend on the browser's structure
// afterwards. The pointer must not be null: its size and version are read without a test.
void NpapiPluginModule::setNetscapeFuncs(const NPNetscapeFuncs* pFuncs) {
    copyNPBrowserFuncs(&m_browserFuncs, pFuncs, nullptr);
    m_names.clear();  // names learnt from another table
}

// Has the signature of the browser's own entry, so copyNPBrowserFuncs can put it into the table in
// that entry's place. The NPP goes along with the call because newInstance and destroyInstance
// register and unregister instances with the same manager.
void NpapiPluginModule::scheduleAsyncCallback(NPP npp, void (*func)(void*), void* userData) {
    OneShotManager::getInstance().npp_scheduleAsyncCallback(npp, func, userData);
}

// A null result means either that the browser has no memory left or that it gave no allocator;
// callers handle both alike.
void* NpapiPluginModule::MemAlloc(uint32_t size) const {
    return m_browserFuncs.memalloc ? m_browserFuncs.memalloc(size) : nullptr;
}

void NpapiPluginModule::MemFree(void* ptr) const {
    if (m_browserFuncs.memfree) m_browserFuncs.memfree(ptr);
}

uint32_t NpapiPluginModule::MemFlush(uint32_t size) const {
    return m_browserFuncs.memflush ? m_browserFuncs.memflush(size) : 0;
}

void NpapiPluginModule::ReloadPlugins(bool reloadPages) const {
    if (m_browserFuncs.reloadplugins) m_browserFuncs.reloadplugins(reloadPages);
}

void NpapiPluginModule::ReleaseVariantValue(NPVariant* variant) const {
    if (m_browserFuncs.releasevariantvalue) m_browserFuncs.releasevariantvalue(variant);
}

NPIdentifier NpapiPluginModule::GetStringIdentifier(const NPUTF8* name) const {
    return m_browserFuncs.getstringidentifier ? m_browserFuncs.getstringidentifier(name) : nullptr;
}

void NpapiPluginModule::GetStringIdentifiers(const NPUTF8** names, int32_t nameCount,
                                             NPIdentifier* identifiers) const {
    // Without the browser's entry the output array stays exactly as the caller passed it.
    if (m_browserFuncs.getstringidentifiers)
        m_browserFuncs.getstringidentifiers(names, nameCount, identifiers);
}

NPIdentifier NpapiPluginModule::GetIntIdentifier(int32_t intid) const {
    return m_browserFuncs.getintidentifier ? m_browserFuncs.getintidentifier(intid) : nullptr;
}

bool NpapiPluginModule::IdentifierIsString(NPIdentifier identifier) const {
    // IdentifierName stores only identifiers that the browser has called strings, so a hit here
    // settles the question without another browser call.
    if (m_names.count(identifier)) return true;
    return m_browserFuncs.identifierisstring ? m_browserFuncs.identifierisstring(identifier) : true;
}

// The text is the browser's memory and the caller has to give it back through MemFree once it has
// been copied, as IdentifierName does.
NPUTF8* NpapiPluginModule::UTF8FromIdentifier(NPIdentifier identifier) const {
    return m_browserFuncs.utf8fromidentifier ? m_browserFuncs.utf8fromidentifier(identifier)
                                             : nullptr;
}

// The pointer leads into m_names, not to a copy. It ends when setNetscapeFuncs clears the map, so
// a caller that needs the name longer must copy the string.
const std::string* NpapiPluginModule::IdentifierName(NPIdentifier identifier) const {
    const auto known = m_names.find(identifier);
    if (known != m_names.end()) return &known->second;
    // Kept only when the browser itself calls the identifier a string: an integer identifier
    // (for which a browser may still give text) is asked every time.
    if (!m_browserFuncs.utf8fromidentifier || !m_browserFuncs.identifierisstring ||
        !m_browserFuncs.identifierisstring(identifier))
        return nullptr;
    NPUTF8* text = m_browserFuncs.utf8fromidentifier(identifier);
    if (!text) return nullptr;
    // Both the conversion and the insertion can throw. The browser's text is given back on either
    // path, and only after the name has been copied out of it.
    try {
        const std::string* name =
            &m_names.emplace(identifier, valid_utf8(text, std::strlen(text))).first->second;
        MemFree(text);
        return name;
    } catch (...) {
        MemFree(text);
        throw;
    }
}

std::string NpapiPluginModule::StringFromIdentifier(NPIdentifier identifier) const {
    // The stored name comes first. Null from IdentifierName covers integer identifiers and a
    // browser without the needed entries, so the text is then asked for directly and not stored.
    if (const std::string* name = IdentifierName(identifier)) return *name;
    if (!m_browserFuncs.utf8fromidentifier) return std::string();
    NPUTF8* text = m_browserFuncs.utf8fromidentifier(identifier);
    // A browser may answer no text for an integer identifier.
    std::string name = text ? valid_utf8(text, std::strlen(text)) : std::string();
    MemFree(text);
    // An empty result may mean that no text was available, not only that the name itself is empty.
    return name;
}

int32_t NpapiPluginModule::IntFromIdentifier(NPIdentifier identifier) const {
    return m_browserFuncs.intfromidentifier ? m_browserFuncs.intfromidentifier(identifier) : 1;
}

NPObject* NpapiPluginModule::RetainObject(NPObject* npobj) const {
    // Without the browser's entry the same pointer comes back with no reference added, so the
    // return value can be used in either case.
    return m_browserFuncs.retainobject ? m_browserFuncs.retainobject(npobj) : npobj;
}

void NpapiPluginModule::ReleaseObject(NPObject* npobj) const {
    if (m_browserFuncs.releaseobject) m_browserFuncs.releaseobject(npobj);
}

// --- NPP entry points ---

namespace {

// One line per entry: its prefix and the NPP's address.
void logEntry(Log::LogLevel level, const char* prefix, NPP npp, const char* suffix = "",
              const void* variable = nullptr) {
    // Checked first so that a disabled level costs no string building, which matters for entries
    // called as often as events.
    if (!Log::isEnabled(level)) return;
    std::ostringstream text;
    text << prefix << static_cast<const void*>(npp) << suffix;
    // The variable is written only behind a non-empty suffix. The suffix itself must not be null,
    // since its first character is read.
    if (*suffix) text << variable;
    if (level == Log::LogLevel_Trace)
        Log::trace("NPAPI", text.str(), __FILE__, __LINE__, __func__);
    else
        Log::info("NPAPI", text.str(), __FILE__, __LINE__, __func__);
}

// The log line of a forwarding entry: the NPP's address at this level, with an optional suffix
// and variable.
struct EntryLog {
    Log::LogLevel level;
    const char* suffix;
    const void* variable;
};
// The two common log lines. Window, event and value requests use the trace line, which keeps them
// out of a log at info level.
const EntryLog infoLine = {Log::LogLevel_Info, "", nullptr};
const EntryLog traceLine = {Log::LogLevel_Trace, "", nullptr};

// The frame of the forwarding entries: one log line, then an invalid NPP or a record without an
// instance object answers its fixed value; otherwise `call` runs with the entry's own reference on
// the instance object. Nothing thrown leaves: it is logged and `failed` answered.
template <class Result, class Call>
Result forward(const char* entry, const EntryLog& line, NPP npp, Result invalid, Result noObject,
               Result failed, Call call) {
    // Logging is inside the try block as well, so a failure to write the line also ends in the
    // `failed` answer.
    try {
        logEntry(line.level, "", npp, line.suffix, line.variable);
        NpapiInstanceData* data = recordOf(npp);
        if (!data) return invalid;
        // The call may lead back into NPP_Destroy, which deletes the record. This copy keeps the
        // plug-in object alive until the call returns, and the record must not be touched after
        // that point.
        const NpapiPluginPtr plugin = data->plugin;
        if (!plugin) return noObject;
        return call(*plugin);
    } catch (...) {
        Log::currentException("NPAPI", entry, __FILE__, __LINE__, __func__);
        return failed;
    }
}

// The same for the entries without an answer.
template <class Call>
void forwardVoid(const char* entry, NPP npp, Call call) {
    // The shared frame needs a result to return, so the call is wrapped to give a 0 that is then
    // dropped. The entries that go through here are logged at info level.
    forward<int>(entry, infoLine, npp, 0, 0, 0, [&call](NpapiPlugin& plugin) {
        call(plugin);
        return 0;
    });
}

}  // namespace

NPError NpapiPluginModule::NPP_New(NPMIMEType pluginType, NPP instance, uint16_t, int16_t argc,
                                   char* argn[], char* argv[], NPSavedData*) {
    try {
        logEntry(Log::LogLevel_Info, "NPP_New: ", instance);
        if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
        // The return address is taken here because it must lie in the code that called this entry;
        // taken inside newInstance it would lead back to this function. The image around it is the
        // key under which the module is looked up.
        return newInstance(imageBaseOf(__builtin_return_address(0)), pluginType, instance, argc,
                           argn, argv);
    } catch (const PluginCreateError&) {
        // The specific handlers stand before the general one so that the browser can tell the
        // cases apart: a plug-in that could not be created, a lack of memory, and everything else.
        // newInstance has already undone its work when an exception arrives here.
        Log::currentException("NPAPI", "NPP_New", __FILE__, __LINE__, __func__);
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    } catch (const std::bad_alloc&) {
        Log::currentException("NPAPI", "NPP_New", __FILE__, __LINE__, __func__);
        return NPERR_OUT_OF_MEMORY_ERROR;
    } catch (...) {
        Log::currentException("NPAPI", "NPP_New", __FILE__, __LINE__, __func__);
        return NPERR_GENERIC_ERROR;
    }
}

NPError NpapiPluginModule::newInstance(const void* key, NPMIMEType pluginType, NPP instance,
                                       int16_t argc, char* argn[], char* argv[]) {
    // Before NP_Initialize, or after NP_Shutdown, nothing of the module runs to make it with.
    if (liveModules() == 0) return NPERR_GENERIC_ERROR;
    // Called for its side effect: it makes the module if this key has none, so the lookup below
    // finds a filled entry.
    GetModule(key);
    // A shared reference, not the raw pointer, so the module stays alive to the end of this
    // function even if ReleaseModule drops it from the map meanwhile.
    const boost::shared_ptr<NpapiPluginModule> module = m_modules[key];

    // Without a host nothing else can be made: the browser hears it at once.
    NpapiBrowserHostPtr host;
    try {
        host = boost::make_shared<NpapiBrowserHost>(module, instance);
        host->setBrowserFuncs(&module->m_browserFuncs);
    } catch (...) {
        Log::currentException("NPAPI", "NPP_New: the browser host cannot be made", __FILE__,
                              __LINE__, __func__);
        // The host exists here if setting its functions failed, and is empty if making it failed.
        // Only an existing one is shut down, and a second failure is swallowed because the browser
        // is getting an error anyway.
        if (host) {
            try {
                host->shutdown();
            } catch (...) {
            }
        }
        return NPERR_OUT_OF_MEMORY_ERROR;
    }

    // These two variables tell the handler below how far the work got: both empty means no record
    // yet, data set means a record that is not attached, and record set means that the instance
    // holds it.
    std::unique_ptr<NpapiInstanceData> data;
    NpapiInstanceData* record = nullptr;  // once the instance holds it (NPP_Destroy frees it)
    try {
        // A null MIME type becomes an empty string, since a std::string must not be built from a
        // null pointer.
        const NpapiPluginPtr plugin = getFactoryInstance()->createNpapiPlugin(
            host, pluginType ? std::string(pluginType) : std::string());
        // A factory that answers null throws nothing, so the handler below does not run and the
        // host has to be shut down here.
        if (!plugin) {
            host->shutdown();
            return NPERR_OUT_OF_MEMORY_ERROR;
        }
        data.reset(new NpapiInstanceData{host, plugin});
        // Registered before init, so the manager already knows the instance when init starts the
        // plug-in's own work.
        OneShotManager::getInstance().npp_register(host->getContextID());
        // The record is attached before init because calls the browser makes during init look it
        // up through pdata. Ownership passes to the instance on the next line, after which the
        // unique_ptr no longer frees it.
        instance->pdata = data.get();
        record = data.release();
        // Page script that init runs may destroy the instance (a browser that does not wait
        // for NPP_New to return): NPP_Destroy frees the record then.
        plugin->init(pluginType, argc, argn, argv);
        return NPERR_NO_ERROR;
    } catch (...) {
        // The browser gets no half-made instance: what was done is undone before it hears.
        if (record) {
            // If NPP_Destroy ran during init, pdata no longer holds this record and the record is
            // already freed. Only the pointer values are compared, so the freed memory is not read
            // and nothing is destroyed twice.
            if (recordOf(instance) == record) destroyInstance(instance, record);
        } else if (data) {
            // Reached when registration throws: the record exists but pdata does not hold it yet.
            // destroyInstance takes it over and shuts down host and plug-in as for a complete
            // instance.
            destroyInstance(instance, data.release());
        } else {
            // No record was made, because the factory or the allocation of the record threw. A
            // failure of the host's shutdown is swallowed so that the first exception is the one
            // passed on.
            try {
                host->shutdown();
            } catch (...) {
            }
            OneShotManager::getInstance().npp_unregister(instance);
        }
        // Passed on so that NPP_New can choose the error code from the exception's type.
        throw;
    }
}

// Takes over the record and frees it. Each step has its own handler, so one that fails is logged
// and the following ones still run; the result is false if at least one of them failed.
bool NpapiPluginModule::destroyInstance(NPP instance, NpapiInstanceData* data) noexcept {
    bool clean = true;
    const auto step = [&clean](const char* what, const auto& run) {
        try {
            run();
        } catch (...) {
            clean = false;
            Log::currentException("NPAPI", what, __FILE__, __LINE__, __func__);
        }
    };
    // The host first: what is still queued for the main thread runs now and reaches no browser
    // function; the entry's own reference keeps the host until the end.
    const NpapiBrowserHostPtr host = data->host;
    if (host) step("NPP_Destroy: host shutdown", [&host] { host->shutdown(); });
    // The plug-in shuts down while pdata still holds the record, so calls that come in during its
    // shutdown still find the instance.
    if (data->plugin) step("NPP_Destroy: plug-in shutdown", [data] { data->plugin->shutdown(); });
    // Cleared before the record is deleted: an entry called from now on sees no record and answers
    // with an invalid instance instead of reading freed memory.
    instance->pdata = nullptr;
    step("NPP_Destroy: unregister",
         [instance] { OneShotManager::getInstance().npp_unregister(instance); });
    // Drops the record's references to host and plug-in. If an entry further up the stack still
    // holds the plug-in object, its destructor runs only when that entry returns.
    step("NPP_Destroy: release", [data] { delete data; });
    return clean;
}

NPError NpapiPluginModule::NPP_Destroy(NPP instance, NPSavedData**) {
    try {
        logEntry(Log::LogLevel_Info, "NPP_Destroy: ", instance);
        NpapiInstanceData* data = recordOf(instance);
        // A second destroy of the same instance ends here, because the first one cleared pdata.
        if (!data) return NPERR_INVALID_INSTANCE_ERROR;
        // The instance is taken apart in both cases; the generic error only reports that a step
        // failed, and the browser need not call again.
        return destroyInstance(instance, data) ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
    } catch (...) {
        Log::currentException("NPAPI", "NPP_Destroy", __FILE__, __LINE__, __func__);
        return NPERR_GENERIC_ERROR;
    }
}

NPError NpapiPluginModule::NPP_SetWindow(NPP instance, NPWindow* window) {
    // The Mac window follows the browser's window and draws the frame-rate label, so the
    // browser's window always reaches the instance object.
    return forward<NPError>("NPP_SetWindow", traceLine, instance, NPERR_INVALID_INSTANCE_ERROR,
                            NPERR_NO_ERROR, NPERR_GENERIC_ERROR,
                            [window](NpapiPlugin& plugin) { return plugin.SetWindow(window); });
}

NPError NpapiPluginModule::NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream,
                                         NPBool seekable, uint16_t* stype) {
    return forward<NPError>("NPP_NewStream", infoLine, instance, NPERR_INVALID_INSTANCE_ERROR,
                            NPERR_GENERIC_ERROR, NPERR_GENERIC_ERROR, [&](NpapiPlugin& plugin) {
                                return plugin.NewStream(type, stream, seekable, stype);
                            });
}

NPError NpapiPluginModule::NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
    return forward<NPError>("NPP_DestroyStream", infoLine, instance, NPERR_INVALID_INSTANCE_ERROR,
                            NPERR_GENERIC_ERROR, NPERR_GENERIC_ERROR, [&](NpapiPlugin& plugin) {
                                return plugin.DestroyStream(stream, reason);
                            });
}

// A failure of the stream entries ends the stream (a negative count).

int32_t NpapiPluginModule::NPP_WriteReady(NPP instance, NPStream* stream) {
    return forward<int32_t>("NPP_WriteReady", infoLine, instance, NPERR_INVALID_INSTANCE_ERROR,
                            NPERR_GENERIC_ERROR, -1,
                            [stream](NpapiPlugin& plugin) { return plugin.WriteReady(stream); });
}

int32_t NpapiPluginModule::NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len,
                                     void* buffer) {
    return forward<int32_t>(
        "NPP_Write", infoLine, instance, NPERR_INVALID_INSTANCE_ERROR, NPERR_GENERIC_ERROR, -1,
        [&](NpapiPlugin& plugin) { return plugin.Write(stream, offset, len, buffer); });
}

void NpapiPluginModule::NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname) {
    forwardVoid("NPP_StreamAsFile", instance,
                [&](NpapiPlugin& plugin) { plugin.StreamAsFile(stream, fname); });
}

void NpapiPluginModule::NPP_Print(NPP instance, NPPrint* platformPrint) {
    forwardVoid("NPP_Print", instance,
                [platformPrint](NpapiPlugin& plugin) { plugin.Print(platformPrint); });
}

int16_t NpapiPluginModule::NPP_HandleEvent(NPP instance, void* event) {
    // An event that fails is not handled.
    return forward<int16_t>("NPP_HandleEvent", traceLine, instance, 0, 0, 0,
                            [event](NpapiPlugin& plugin) { return plugin.HandleEvent(event); });
}

void NpapiPluginModule::NPP_URLNotify(NPP instance, const char* url, NPReason reason,
                                      void* notifyData) {
    forwardVoid("NPP_URLNotify", instance,
                [&](NpapiPlugin& plugin) { plugin.URLNotify(url, reason, notifyData); });
}

NPError NpapiPluginModule::NPP_GetValue(NPP instance, NPPVariable variable, void* value) {
    // Covers a null NPP as well as one whose pdata is not set; logEntry only prints the address,
    // so null is fine there.
    if (!recordOf(instance)) {
        // Asked before any instance exists: the plug-in's name and description.
        try {
            logEntry(Log::LogLevel_Trace, "", instance);
            // Static, because the browser keeps the bare pointers after this call returns. Both
            // strings are fetched once, on the first such request; if the factory throws, the
            // initialisation counts as not done and the next request tries again.
            static const std::string name = getFactoryInstance()->getPluginName(std::string());
            static const std::string description =
                getFactoryInstance()->getPluginDescription(std::string());
            if (variable == NPPVpluginNameString) {
                *static_cast<const char**>(value) = name.c_str();
                return NPERR_NO_ERROR;
            }
            if (variable == NPPVpluginDescriptionString) {
                *static_cast<const char**>(value) = description.c_str();
                return NPERR_NO_ERROR;
            }
        } catch (...) {
            // After logging, control falls through to the same generic error that a variable other
            // than name or description gets.
            Log::currentException("NPAPI", "NPP_GetValue", __FILE__, __LINE__, __func__);
        }
        return NPERR_GENERIC_ERROR;
    }
    return forward<NPError>(
        "NPP_GetValue", traceLine, instance, NPERR_INVALID_INSTANCE_ERROR, NPERR_NO_ERROR,
        NPERR_GENERIC_ERROR,
        [variable, value](NpapiPlugin& plugin) { return plugin.GetValue(variable, value); });
}

NPError NpapiPluginModule::NPP_SetValue(NPP instance, NPNVariable variable, void* value) {
    // The variable's number travels as a pointer only because the log line prints one; it is never
    // dereferenced. A variable numbered 15 commonly shows as 0xf.
    const EntryLog line = {Log::LogLevel_Trace, "variable: ",
                           reinterpret_cast<const void*>(static_cast<intptr_t>(variable))};
    return forward<NPError>(
        "NPP_SetValue", line, instance, NPERR_INVALID_INSTANCE_ERROR, NPERR_GENERIC_ERROR,
        NPERR_GENERIC_ERROR,
        [variable, value](NpapiPlugin& plugin) { return plugin.SetValue(variable, value); });
}

}  // namespace Npapi
}  // namespace PF
