#pragma once

#include <cstdint>
#include <cstring>

#include "PluginCore/PluginEvent.h"
#include "npapi/npapi_mac.h"

namespace PF {

// A browser event of the Cocoa event model, whole, sent to the window's observers before it is
// translated into the plug-in's own events. An observer that answers true ends the translation
// and the browser hears that the event was handled.
class MacEventCocoa : public PluginEvent {
public:
    explicit MacEventCocoa(const NPCocoaEvent& event) : nativeEvent(event) {}

    // The record's type as a number: a browser may send a type that the interface does not
    // name, which the enumeration cannot hold.
    static int32_t typeOf(const NPCocoaEvent& event) {
        static_assert(sizeof(event.type) == sizeof(int32_t), "NPCocoaEventType is 32-bit");
        int32_t type;
        std::memcpy(&type, &event.type, sizeof type);
        return type;
    }

    const NPCocoaEvent nativeEvent;
};

}  // namespace PF
