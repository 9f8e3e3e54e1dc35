/*
 * Ties one plug-in instance to the Mac's drawing and event models. init settles both with the
 * browser and builds the window and the translator; either may be missing, so later calls test for
 * them before forwarding. The core receives the window only when the browser passes one or asks
 * for its layer. Timer ticks arrive through a static function that finds the instance from its
 * NPP.
 */
#include "PluginAuto/Mac/NpapiPluginMac.h"

#include <dlfcn.h>

#include <boost/make_shared.hpp>
#include <boost/optional.hpp>

#include "NpapiCore/NpapiBrowserHost.h"
#include "NpapiCore/NpapiPluginModule.h"
#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/Mac/PlatformFactories.h"
#include "PluginCore/Mac/PluginEventMac.h"
#include "PluginCore/Mac/PluginWindowMac.h"
#include "npapi/npapi_functions.h"

namespace PF {
namespace Npapi {

namespace {

// The plug-in file's path, found once per process from one of its exported entry points; empty
// when the loader cannot say.
const std::string& pluginPath() {
    static const std::string path = [] {
        Dl_info info;
        if (!dladdr(reinterpret_cast<const void*>(&NP_Initialize), &info) || !info.dli_fname)
            return std::string();
        return std::string(info.dli_fname);
    }();
    return path;
}

}  // namespace

// Replaces the platform layer's default, which makes no instance object.
boost::shared_ptr<NpapiPlugin> createNpapiPlugin(const NpapiBrowserHostPtr& host,
                                                 const std::string& mimetype) {
    return boost::make_shared<NpapiPluginMac>(host, mimetype);
}

NpapiPluginMac::NpapiPluginMac(const NpapiBrowserHostPtr& host, const std::string& mimetype)
    : NpapiPlugin(host, mimetype) {
    PluginCore::setPlatform("Mac", "NPAPI");
    setFSPath(pluginPath());
}

NpapiPluginMac::~NpapiPluginMac() {
    m_translator.reset();
    m_window.reset();
}

void NpapiPluginMac::init(NPMIMEType pluginType, int16_t argc, char* argn[], char* argv[]) {
    NpapiPlugin::init(pluginType, argc, argn, argv);

    const boost::optional<std::string> preference = core().getParam("drawingmodel");
    m_drawingModel = preference ? PluginWindowMac::initPluginWindowMac(*host(), *preference)
                                : PluginWindowMac::initPluginWindowMac(*host());
    // The drawing model must be settled first, because the event model's negotiation takes it as
    // input.
    m_eventModel = PluginEventMac::initPluginEventMac(*host(), m_drawingModel);
    m_translator = PluginEventMac::createPluginEventMac(m_eventModel);
    m_window = PluginWindowMac::createPluginWindowMac(m_drawingModel);
    // A translator made without a window stays unlinked, yet HandleEvent still forwards to it.
    if (!m_window) return;

    m_window->setHost(host(), host());
    m_window->setTimerCallback(&NpapiPluginMac::timerCallback);
    if (m_translator) m_translator->setPluginWindow(m_window);
    m_window->setEventTranslator(m_translator);
    const boost::optional<std::string> label = core().getParam("showdrawingmodel");
    // Only absence or the exact text "0" leaves the label off; a value of "false" turns it on.
    if (label && *label != "0") m_window->setShowDrawingModel(true);
}

NPError NpapiPluginMac::SetWindow(NPWindow* window) {
    if (!window) {
        // The core holds a plain pointer to the window, so it must let go before the reference is
        // dropped. Nothing makes another window afterwards: later calls with a window return
        // success and do nothing.
        core().ClearWindow();
        m_window.reset();
        return NPERR_NO_ERROR;
    }
    if (!m_window) return NPERR_NO_ERROR;
    const NPError result = m_window->SetWindow(window);
    // The core gets the window after the window has seen the browser's data, whatever the result
    // was.
    if (!core().GetWindow()) core().SetWindow(m_window.get());
    return result;
}

int16_t NpapiPluginMac::HandleEvent(void* event) {
    return m_translator ? m_translator->HandleEvent(event) : 0;
}

NPError NpapiPluginMac::GetValue(NPPVariable variable, void* value) {
    if (variable != NPPVpluginCoreAnimationLayer) return NpapiPlugin::GetValue(variable, value);
    Log::info("PluginCore", "GetValue(NPPVpluginCoreAnimationLayer)", __FILE__, __LINE__, __func__);
    if (!m_window) return NPERR_GENERIC_ERROR;
    const NPError result = m_window->GetValue(variable, value);
    // A layer request may come before the first SetWindow, so whichever comes first registers the
    // window and the other finds it set.
    if (!core().GetWindow()) core().SetWindow(m_window.get());
    return result;
}

void NpapiPluginMac::HandleTimerEvent() {
    if (m_window) m_window->handleTimerEvent();
}

void NpapiPluginMac::timerCallback(NPP npp, uint32_t) {
    // A browser timer is a callback the browser makes: nothing thrown goes back to it.
    try {
        // The shared pointer keeps the instance alive until its handler returns; when the lookup
        // or the cast yields null, the tick is dropped.
        const boost::shared_ptr<NpapiPluginMac> plugin =
            boost::dynamic_pointer_cast<NpapiPluginMac>(getPlugin(npp));
        if (plugin) plugin->HandleTimerEvent();
    } catch (...) {
        Log::currentException("PluginCore", "Browser timer", __FILE__, __LINE__, __func__);
    }
}

}  // namespace Npapi
}  // namespace PF
