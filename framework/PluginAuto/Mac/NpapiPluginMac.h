#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

#include "NpapiCore/NpapiPlugin.h"
#include "npapi/npapi_mac.h"

namespace PF {

class PluginWindowMac;
class PluginEventMac;

namespace Npapi {

// The instance object on the Mac: on top of the NPAPI instance it agrees with the browser on
// the CoreGraphics drawing model and the Cocoa event model, makes the plug-in window and the
// event translator for them, and routes the browser's window, events, timers and layer request
// to them. A browser that offers neither model leaves the instance without window and
// translator: the scripting object works as before.
//
// Made by createNpapiPlugin inside NPP_New; main thread only.
class NpapiPluginMac : public NpapiPlugin {
public:
    NpapiPluginMac(const NpapiBrowserHostPtr& host, const std::string& mimetype);
    // The translator, then the window, then the base.
    ~NpapiPluginMac() override;

    // The base's init, then the model negotiation and the window set-up. Parameters:
    // "drawingmodel" (only "NPDrawingModelCoreGraphics" asks the browser at all) and
    // "showdrawingmodel" (present and not "0": the frame-rate label).
    void init(NPMIMEType pluginType, int16_t argc, char* argn[], char* argv[]) override;
    // A window: to the plug-in window, which the core then observes. Null: the core leaves the
    // window and the plug-in window goes for good.
    NPError SetWindow(NPWindow* window) override;
    // To the event translator; not handled without one.
    int16_t HandleEvent(void* event) override;
    // The Core Animation layer: asked of the window (1 without one); the rest as the base.
    NPError GetValue(NPPVariable variable, void* value) override;
    // A browser timer fired.
    void HandleTimerEvent();

    int32_t drawingModel() const { return m_drawingModel; }
    int32_t eventModel() const { return m_eventModel; }
    const boost::shared_ptr<PluginWindowMac>& window() const { return m_window; }
    const boost::shared_ptr<PluginEventMac>& eventTranslator() const { return m_translator; }

    // What the browser calls when a timer of the window fires: routes it to the instance.
    static void timerCallback(NPP npp, uint32_t timerId);

private:
    int32_t m_eventModel = -1;
    int32_t m_drawingModel = -1;
    boost::shared_ptr<PluginWindowMac> m_window;
    boost::shared_ptr<PluginEventMac> m_translator;
};

}  // namespace Npapi
}  // namespace PF
