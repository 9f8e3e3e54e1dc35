/*
 * Implements a small NPAPI plug-in module as plain functions over file-wide state. initialize
 * creates the module object, npp_new builds an instance with its host and scriptable object, and
 * npp_get_value hands that object to the browser. The stream entries check for a live instance and
 * pass the call on. npp_destroy takes an instance apart, and shutdown drops the module after that.
 */
#include "linked_module.h"

#include <boost/make_shared.hpp>
#include <memory>

#include "NpapiCore/NPJavascriptObject.h"
#include "NpapiCore/NpapiStreamEntries.h"
#include "PluginCore/Mac/OneShotManager.h"

namespace bridge_test {

namespace {

std::unique_ptr<PF::Npapi::NpapiPluginModule> g_module;
const NPNetscapeFuncs* g_browser_table = nullptr;
// These pointers do not own: an instance belongs to its npp->pdata until npp_destroy takes it
// back.
std::vector<linked_instance*> g_instances;
// Outlives shutdown, so a factory set by one test stays in force until another is set.
linked_module::api_factory g_factory;

// Null for a null npp and also after npp_destroy, which clears pdata; the entries use this to
// refuse late calls.
linked_instance* instance_of(NPP npp) {
    return npp ? static_cast<linked_instance*>(npp->pdata) : nullptr;
}

NPError npp_new(NPMIMEType, NPP npp, uint16_t, int16_t, char**, char**, NPSavedData*) {
    try {
        auto instance = std::make_unique<linked_instance>();
        instance->host = boost::make_shared<PF::Npapi::NpapiBrowserHost>(g_module.get(), npp);
        // The browser's functions must be in place before the factory runs, because the factory
        // receives this host and may call through it.
        instance->host->setBrowserFuncs(&g_module->browserFuncs());
        instance->api = g_factory ? g_factory(instance->host) : PF::JSAPIPtr();
        PF::OneShotManager::getInstance().npp_register(npp);
        npp->pdata = instance.get();
        g_instances.push_back(instance.release());
        return NPERR_NO_ERROR;
    } catch (...) {
        // The caller is a C interface, which a C++ exception must not cross.
        return NPERR_GENERIC_ERROR;
    }
}

NPError npp_destroy(NPP npp, NPSavedData**) {
    // Takes ownership, so the instance is deleted on each return below. A second destroy finds
    // pdata null and reports an invalid instance.
    std::unique_ptr<linked_instance> instance(instance_of(npp));
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    // The host and the scriptable object are shut down while pdata still leads to the instance, so
    // calls that arrive meanwhile still find it.
    instance->host->shutdown();
    if (instance->api) instance->api->shutdown();
    npp->pdata = nullptr;
    PF::OneShotManager::getInstance().npp_unregister(npp);
    // Drops the module's own reference only; those given out by npp_get_value are the browser's to
    // release.
    if (instance->scriptable) instance->host->ReleaseObject(instance->scriptable);
    for (auto it = g_instances.begin(); it != g_instances.end(); ++it) {
        if (*it == instance.get()) {
            g_instances.erase(it);
            break;
        }
    }
    return NPERR_NO_ERROR;
}

NPError npp_get_value(NPP npp, NPPVariable variable, void* value) {
    linked_instance* instance = instance_of(npp);
    if (!instance || variable != NPPVpluginScriptableNPObject || !instance->api)
        return NPERR_GENERIC_ERROR;
    // Made once and kept, so repeated requests yield the same object. After two requests there is
    // one reference for the module and two for the browser.
    if (!instance->scriptable)
        instance->scriptable =
            PF::Npapi::NPJavascriptObject::NewObject(instance->host, instance->api, false);
    if (!instance->scriptable) return NPERR_GENERIC_ERROR;
    // One reference for the browser on every request.
    *static_cast<NPObject**>(value) = instance->host->RetainObject(instance->scriptable);
    return NPERR_NO_ERROR;
}

// The stream entries, relayed as the instance object relays them (no plug-in core: a stream the
// browser opens on its own is not taken).
namespace streams = PF::Npapi::StreamEntries;

NPError npp_new_stream(NPP npp, NPMIMEType type, NPStream* stream, NPBool seekable,
                       uint16_t* stype) {
    linked_instance* instance = instance_of(npp);
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    return streams::NewStream(*instance->host, nullptr, type, stream, seekable, stype);
}

NPError npp_destroy_stream(NPP npp, NPStream* stream, NPReason reason) {
    return instance_of(npp) ? streams::DestroyStream(stream, reason) : NPERR_INVALID_INSTANCE_ERROR;
}

int32_t npp_write_ready(NPP npp, NPStream* stream) {
    return instance_of(npp) ? streams::WriteReady(stream) : -1;
}

// A negative count from a write tells the browser that the stream failed.
int32_t npp_write(NPP npp, NPStream* stream, int32_t offset, int32_t len, void* buffer) {
    return instance_of(npp) ? streams::Write(stream, offset, len, buffer) : -1;
}

void npp_stream_as_file(NPP npp, NPStream* stream, const char* fname) {
    if (instance_of(npp)) streams::StreamAsFile(stream, fname);
}

void npp_url_notify(NPP npp, const char* url, NPReason reason, void* notifyData) {
    if (instance_of(npp)) streams::URLNotify(url, reason, notifyData);
}

// Entries not assigned here keep whatever the caller put in the table.
NPError get_entry_points(NPPluginFuncs* funcs) {
    funcs->newp = npp_new;
    funcs->destroy = npp_destroy;
    funcs->getvalue = npp_get_value;
    funcs->newstream = npp_new_stream;
    funcs->destroystream = npp_destroy_stream;
    funcs->writeready = npp_write_ready;
    funcs->write = npp_write;
    funcs->asfile = npp_stream_as_file;
    funcs->urlnotify = npp_url_notify;
    return NPERR_NO_ERROR;
}

NPError initialize(NPNetscapeFuncs* browser) {
    g_module = std::make_unique<PF::Npapi::NpapiPluginModule>();
    g_module->setNetscapeFuncs(browser);
    // Keeps the pointer, not a copy, so the browser's table must stay valid until shutdown.
    g_browser_table = browser;
    return NPERR_NO_ERROR;
}

NPError shutdown() {
    // Instances must be destroyed before this, as their hosts were built with a raw pointer to the
    // module.
    g_module.reset();
    g_browser_table = nullptr;
    return NPERR_NO_ERROR;
}

}  // namespace

tirov_host::module_entry_points linked_module::entry_points() {
    return tirov_host::module_entry_points{get_entry_points, initialize, shutdown};
}

void linked_module::set_api_factory(api_factory factory) {
    g_factory = std::move(factory);
}

PF::Npapi::NpapiPluginModule& linked_module::module() {
    return *g_module;
}

const NPNetscapeFuncs& linked_module::browser_table() {
    return *g_browser_table;
}

// This is the live list itself: creating or destroying an instance while looping over it
// invalidates the iterators.
const std::vector<linked_instance*>& linked_module::instances() {
    return g_instances;
}

}  // namespace bridge_test
