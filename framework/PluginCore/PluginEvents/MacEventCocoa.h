#pragma once

#include "PluginCore/PluginEvent.h"
#include "npapi/npapi.h"

namespace PF {

// A browser event of the Cocoa event model, whole, sent to the window's observers before it is
// translated into the plug-in's own events. An observer that answers true ends the translation
// and the browser hears that the event was handled.
class MacEventCocoa : public PluginEvent {
public:
    explicit MacEventCocoa(const NPCocoaEvent& event) : nativeEvent(event) {}

    const NPCocoaEvent nativeEvent;
};

}  // namespace PF
