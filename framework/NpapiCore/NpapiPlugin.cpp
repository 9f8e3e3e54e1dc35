/*
 * Answers the browser's calls for one plug-in instance by passing them on to the plug-in core, the
 * instance's host or the stream functions. The constructor takes name and description from the
 * factory and gives the core its host, so the host is in place before init hands over the
 * parameters and asks the core to become ready. The page-visible object is made on demand and then
 * kept until the destructor gives its reference back through the host. Window, event, print and
 * set-value calls get fixed answers here, which a derived class can override.
 */
#include "NpapiCore/NpapiPlugin.h"

#include <cstring>

#include "NpapiCore/NpapiBrowserHost.h"
#include "NpapiCore/NpapiStreamEntries.h"
#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/FactoryBase.h"
#include "ScriptingCore/utf8_tools.h"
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
    // This balances the one reference kept in m_scriptObject. References handed to callers are
    // theirs to release and are not counted here.
    if (m_scriptObject && m_host) m_host->ReleaseObject(m_scriptObject);
}

void NpapiPlugin::shutdown() {
    m_pluginCore->ClearWindow();
    m_pluginCore->shutdown();
}

void NpapiPlugin::init(NPMIMEType, int16_t argc, char* argn[], char* argv[]) {
    // The element's attributes and <param> pairs, as valid UTF-8 like every text of the page.
    VariantMap params;
    // With an argc of zero the loop is skipped and the core still receives an empty map.
    for (int16_t i = 0; i < argc; ++i) {
        // Either pointer may be null, as for an attribute without a value, and strlen must not see
        // one; such a pair is left out. A name that comes twice keeps its last value.
        if (argn[i] && argv[i])
            params[valid_utf8(argn[i], std::strlen(argn[i]))] =
                valid_utf8(argv[i], std::strlen(argv[i]));
    }
    m_pluginCore->setParams(params);
    setReady();
}

void NpapiPlugin::setReady() {
    // A false answer leaves m_ready unset, so a later call asks the core again; after a true
    // answer the core is not asked any more.
    if (!m_ready) m_ready = m_pluginCore->setReady();
}

NPObject* NpapiPlugin::getScriptableObject() {
    if (!m_scriptObject) {
        const JSAPIPtr root = m_pluginCore->getRootJSAPI();
        // Nothing is stored when the core has no root object yet, so the next request tries again.
        if (!root) return nullptr;
        // The wrapper's first reference stays with the instance. After three successful requests
        // the callers hold three references and the instance one, which the destructor releases.
        m_scriptObject = m_host->getJSAPIWrapper(root);
    }
    // A browser reference on every hand-out; none on an object that could not be made.
    if (m_scriptObject && m_retainScriptObject) m_host->RetainObject(m_scriptObject);
    return m_scriptObject;
}

NPError NpapiPlugin::GetValue(NPPVariable variable, void* value) {
    switch (variable) {
        // The browser gets a pointer into the member string, not a copy, so it is good only while
        // this instance lives.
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
    // Zero tells the browser that the event was not handled.
    return 0;
}

void NpapiPlugin::Print(NPPrint*) {}

// --- Browser streams ---
// Relayed to the stream object that the browser stream carries; a stream the browser opens on
// its own is offered to the core.

NPError NpapiPlugin::NewStream(NPMIMEType type, NPStream* stream, NPBool seekable,
                               uint16_t* stype) {
    return StreamEntries::NewStream(*m_host, m_pluginCore.get(), type, stream, seekable, stype);
}

NPError NpapiPlugin::DestroyStream(NPStream* stream, NPReason reason) {
    return StreamEntries::DestroyStream(stream, reason);
}

int32_t NpapiPlugin::WriteReady(NPStream* stream) {
    return StreamEntries::WriteReady(stream);
}

int32_t NpapiPlugin::Write(NPStream* stream, int32_t offset, int32_t len, void* buffer) {
    return StreamEntries::Write(stream, offset, len, buffer);
}

void NpapiPlugin::StreamAsFile(NPStream* stream, const char* fname) {
    StreamEntries::StreamAsFile(stream, fname);
}

void NpapiPlugin::URLNotify(const char* url, NPReason reason, void* notifyData) {
    StreamEntries::URLNotify(url, reason, notifyData);
}

}  // namespace Npapi
}  // namespace PF
