/*
 * Settles the event model with the browser, then makes the translator for it. The answer of
 * initPluginEventMac can go straight into createPluginEventMac: a failed negotiation gives -1,
 * which yields a null pointer there. Nothing is remembered between the two calls.
 */
#include "PluginCore/Mac/PluginEventMac.h"

#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/FactoryBase.h"
#include "npapi/npapi_mac.h"

namespace PF {

PluginEventMac::~PluginEventMac() {}

int32_t PluginEventMac::initPluginEventMac(const MacPluginHost& host, int32_t drawingModel) {
    if (drawingModel == NPDrawingModelCoreGraphics || drawingModel == NPDrawingModelCoreAnimation ||
        drawingModel == NPDrawingModelInvalidatingCoreAnimation) {
        NPBool supported = false;
        // Both calls must succeed, so a browser that reports support but refuses the model still
        // ends at -1. The model travels as an integer inside the pointer argument, not as an
        // address.
        if (host.GetValue(NPNVsupportsCocoaBool, &supported) == NPERR_NO_ERROR && supported &&
            host.SetValue(NPPVpluginEventModel, reinterpret_cast<void*>(static_cast<intptr_t>(
                                                    NPEventModelCocoa))) == NPERR_NO_ERROR) {
            Log::info("PluginCore", "NPEventModel=NPEventModelCocoa", __FILE__, __LINE__, __func__);
            return NPEventModelCocoa;
        }
    }
    Log::info("PluginCore", "NPEventModel=NONE", __FILE__, __LINE__, __func__);
    return -1;
}

boost::shared_ptr<PluginEventMac> PluginEventMac::createPluginEventMac(int32_t eventModel) {
    if (eventModel != NPEventModelCocoa) return boost::shared_ptr<PluginEventMac>();
    return boost::shared_ptr<PluginEventMac>(getFactoryInstance()->createPluginEventMacCocoa());
}

}  // namespace PF
