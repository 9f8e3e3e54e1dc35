#include "NpapiCore/NpapiPluginModule.h"

#include <cstddef>
#include <cstring>

#include "PluginCore/Mac/OneShotManager.h"

namespace PF {
namespace Npapi {

namespace {

// Copies one entry when the browser offers it: its version says so and the table, which ends at
// its size, reaches that far. A table shorter than the entry is never read past its end.
template <class Entry>
void copyEntry(NPNetscapeFuncs* dst, const NPNetscapeFuncs* src, Entry NPNetscapeFuncs::*entry,
               bool offered = true) {
    const std::size_t end = static_cast<std::size_t>(reinterpret_cast<const char*>(&(src->*entry)) -
                                                     reinterpret_cast<const char*>(src)) +
                            sizeof(Entry);
    if (offered && src->size >= end) dst->*entry = src->*entry;
}

}  // namespace

void copyNPBrowserFuncs(NPNetscapeFuncs* dst, const NPNetscapeFuncs* src, NPP) {
    dst->size = src->size;
    dst->version = src->version;
    const uint16_t version = src->version;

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

NpapiPluginModule::NpapiPluginModule() : m_threadId(boost::this_thread::get_id()) {
    std::memset(&m_browserFuncs, 0, sizeof m_browserFuncs);
}

NpapiPluginModule::~NpapiPluginModule() {}

void NpapiPluginModule::setNetscapeFuncs(const NPNetscapeFuncs* pFuncs) {
    copyNPBrowserFuncs(&m_browserFuncs, pFuncs, nullptr);
}

void NpapiPluginModule::scheduleAsyncCallback(NPP npp, void (*func)(void*), void* userData) {
    OneShotManager::getInstance().npp_scheduleAsyncCallback(npp, func, userData);
}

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
    if (m_browserFuncs.getstringidentifiers)
        m_browserFuncs.getstringidentifiers(names, nameCount, identifiers);
}

NPIdentifier NpapiPluginModule::GetIntIdentifier(int32_t intid) const {
    return m_browserFuncs.getintidentifier ? m_browserFuncs.getintidentifier(intid) : nullptr;
}

bool NpapiPluginModule::IdentifierIsString(NPIdentifier identifier) const {
    return m_browserFuncs.identifierisstring ? m_browserFuncs.identifierisstring(identifier) : true;
}

NPUTF8* NpapiPluginModule::UTF8FromIdentifier(NPIdentifier identifier) const {
    return m_browserFuncs.utf8fromidentifier ? m_browserFuncs.utf8fromidentifier(identifier)
                                             : nullptr;
}

std::string NpapiPluginModule::StringFromIdentifier(NPIdentifier identifier) const {
    if (!m_browserFuncs.utf8fromidentifier) return std::string();
    NPUTF8* text = m_browserFuncs.utf8fromidentifier(identifier);
    // A browser may answer no text for an integer identifier.
    std::string name = text ? std::string(text) : std::string();
    MemFree(text);
    return name;
}

int32_t NpapiPluginModule::IntFromIdentifier(NPIdentifier identifier) const {
    return m_browserFuncs.intfromidentifier ? m_browserFuncs.intfromidentifier(identifier) : 1;
}

NPObject* NpapiPluginModule::RetainObject(NPObject* npobj) const {
    return m_browserFuncs.retainobject ? m_browserFuncs.retainobject(npobj) : npobj;
}

void NpapiPluginModule::ReleaseObject(NPObject* npobj) const {
    if (m_browserFuncs.releaseobject) m_browserFuncs.releaseobject(npobj);
}

}  // namespace Npapi
}  // namespace PF
