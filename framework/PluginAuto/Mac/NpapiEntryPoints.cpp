// The three functions the browser looks up by name in the module. Each finds the module object
// of the browser image that calls it (the image holding its return address). Nothing thrown
// goes back to the browser: a failure is logged and answered NPERR_GENERIC_ERROR; a missing
// table is answered NPERR_INVALID_FUNCTABLE_ERROR.
// Browser's main thread.
#include "NpapiCore/NpapiPluginModule.h"
#include "PluginAuto/Mac/ModuleShutdown.h"
#include "PluginAuto/Mac/ModuleStartup.h"
#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/FactoryBase.h"
#include "npapi/npapi_functions.h"

using PF::Npapi::NpapiPluginModule;

namespace {

// The module object of a browser image; the first one of the process comes after the module's
// start-up.
NpapiPluginModule* startedModule(const void* key) {
    if (NpapiPluginModule::liveModules() == 0) PF::ModuleStartup::run(*getFactoryInstance());
    return NpapiPluginModule::GetModule(key);
}

template <class Body>
NPError guarded(const char* entry, Body body) noexcept {
    try {
        body();
        return NPERR_NO_ERROR;
    } catch (...) {
        PF::Log::currentException("NPAPI", entry, __FILE__, __LINE__, __func__);
        return NPERR_GENERIC_ERROR;
    }
}

}  // namespace

extern "C" {

NP_EXPORT(NPError) NP_GetEntryPoints(NPPluginFuncs* pFuncs) {
    if (!pFuncs) return NPERR_INVALID_FUNCTABLE_ERROR;
    const void* key = PF::Npapi::imageBaseOf(__builtin_return_address(0));
    return guarded("NP_GetEntryPoints", [key, pFuncs] {
        // Logging starts with the first module: the line comes once it can be written.
        NpapiPluginModule* module = startedModule(key);
        PF::Log::info("NPAPI", "", __FILE__, __LINE__, __func__);
        module->getPluginFuncs(pFuncs);
    });
}

NP_EXPORT(NPError) NP_Initialize(NPNetscapeFuncs* bFuncs) {
    if (!bFuncs) return NPERR_INVALID_FUNCTABLE_ERROR;
    const void* key = PF::Npapi::imageBaseOf(__builtin_return_address(0));
    return guarded("NP_Initialize", [key, bFuncs] {
        startedModule(key)->setNetscapeFuncs(bFuncs);
        PF::Log::info("NPAPI", "Initialization done", __FILE__, __LINE__, __func__);
    });
}

NP_EXPORT(NPError) NP_Shutdown(void) {
    const void* key = PF::Npapi::imageBaseOf(__builtin_return_address(0));
    return guarded("NP_Shutdown", [key] {
        PF::Log::info("NPAPI", "", __FILE__, __LINE__, __func__);
        // The browser lets go of its last module object: the plug-in's work ends (or the module
        // stays loaded for it), and the module leaves nothing running.
        if (NpapiPluginModule::ReleaseModule(key)) PF::ModuleShutdown::run(*getFactoryInstance());
    });
}
}
