#include "NpapiCore/NpapiPlugin.h"

#include "NpapiCore/NpapiBrowserHost.h"
#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/FactoryBase.h"
#include "ScriptingCore/variant.h"

namespace PF {
namespace Npapi {

namespace {

void trace(const std::string& message) {
    Log::trace("PluginCore", message, __FILE__, __LINE__, __func__);
}

}  // namespace

NpapiPlugin::NpapiPlugin(const NpapiBrowserHostPtr& host, const std::string& mimetype)
    : BrowserPlugin(mimetype),
      m_host(host),
      m_mimeType(mimetype),
      m_name(getFactoryInstance()->getPluginName(mimetype)),
      m_description(getFactoryInstance()->getPluginDescription(mimetype)) {
    m_pluginCore->SetHost(host);
}

NpapiPlugin::~NpapiPlugin() {
    if (m_scriptObject && m_host) m_host->ReleaseObject(m_scriptObject);
}

void NpapiPlugin::shutdown() {
    m_pluginCore->ClearWindow();
    m_pluginCore->shutdown();
}

void NpapiPlugin::init(NPMIMEType, int16_t argc, char* argn[], char* argv[]) {
    VariantMap params;
    for (int16_t i = 0; i < argc; ++i) {
        if (argn[i] && argv[i]) params[argn[i]] = std::string(argv[i]);
    }
    m_pluginCore->setParams(params);
    setReady();
}

void NpapiPlugin::setReady() {
    if (!m_ready) m_ready = m_pluginCore->setReady();
}

NPObject* NpapiPlugin::getScriptableObject() {
    if (!m_scriptObject) {
        const JSAPIPtr root = m_pluginCore->getRootJSAPI();
        if (!root) return nullptr;
        m_scriptObject = m_host->getJSAPIWrapper(root);
    }
    // A browser reference on every hand-out; none on an object that could not be made.
    if (m_scriptObject && m_retainScriptObject) m_host->RetainObject(m_scriptObject);
    return m_scriptObject;
}

NPError NpapiPlugin::GetValue(NPPVariable variable, void* value) {
    switch (variable) {
        case NPPVpluginNameString:
            *static_cast<const char**>(value) = m_name.c_str();
            trace("GetValue(NPPVpluginNameString)");
            return NPERR_NO_ERROR;
        case NPPVpluginDescriptionString:
            *static_cast<const char**>(value) = m_description.c_str();
            trace("GetValue(NPPVpluginDescriptionString)");
            return NPERR_NO_ERROR;
        case NPPVpluginScriptableNPObject: {
            // The browser must not meet the root object's failure: it gets no object instead.
            NPObject* object = nullptr;
            try {
                object = getScriptableObject();
            } catch (...) {
                Log::currentException("PluginCore", "The scriptable object cannot be made",
                                      __FILE__, __LINE__, __func__);
            }
            *static_cast<NPObject**>(value) = object;
            trace("GetValue(NPPVpluginScriptableNPObject)");
            return object ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
        }
        default:
            trace("GetValue(Unknown)");
            return NPERR_GENERIC_ERROR;
    }
}

NPError NpapiPlugin::SetValue(NPNVariable, void*) {
    return NPERR_NO_ERROR;
}

NPError NpapiPlugin::SetWindow(NPWindow*) {
    return NPERR_NO_ERROR;
}

int16_t NpapiPlugin::HandleEvent(void*) {
    return 0;
}

void NpapiPlugin::Print(NPPrint*) {}

// --- Browser streams ---
// No stream object exists yet: a stream the browser opens is refused, its data ends it, and a
// notification for a request finds nothing to tell.

NPError NpapiPlugin::NewStream(NPMIMEType, NPStream*, NPBool, uint16_t*) {
    return NPERR_GENERIC_ERROR;
}

NPError NpapiPlugin::DestroyStream(NPStream*, NPReason) {
    return NPERR_NO_ERROR;
}

int32_t NpapiPlugin::WriteReady(NPStream*) {
    return -1;
}

int32_t NpapiPlugin::Write(NPStream*, int32_t, int32_t, void*) {
    return -1;
}

void NpapiPlugin::StreamAsFile(NPStream*, const char*) {}

void NpapiPlugin::URLNotify(const char*, NPReason, void*) {}

}  // namespace Npapi
}  // namespace PF
