#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <cstdint>

#include "PluginCore/Mac/MacPluginHost.h"

namespace PF {

class PluginWindowMac;

// Base of the translators of the browser's event records into the plug-in's events, which they
// send through the plug-in window. It holds the window weakly: once the window has gone, events
// are answered "not handled". Main thread only.
class PluginEventMac {
public:
    virtual ~PluginEventMac();

    // Event-model negotiation for the drawing model the browser agreed on: with the CoreGraphics
    // or a Core Animation model, asks for the Cocoa model. Answers the model agreed on, or -1.
    static int32_t initPluginEventMac(const MacPluginHost& host, int32_t drawingModel);
    // The translator for the event model agreed on, from the plug-in's factory: the Cocoa
    // translator for NPEventModelCocoa, null for any other model.
    static boost::shared_ptr<PluginEventMac> createPluginEventMac(int32_t eventModel);

    virtual int32_t getEventModel() const = 0;
    // One record of the browser's NPP_HandleEvent: 1 when handled, else 0.
    virtual int16_t HandleEvent(void* event) = 0;

    void setPluginWindow(const boost::weak_ptr<PluginWindowMac>& window) { m_window = window; }

protected:
    boost::shared_ptr<PluginWindowMac> lockWindow() const { return m_window.lock(); }

private:
    boost::weak_ptr<PluginWindowMac> m_window;
};

typedef boost::shared_ptr<PluginEventMac> PluginEventMacPtr;

}  // namespace PF
