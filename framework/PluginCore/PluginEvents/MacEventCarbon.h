#pragma once

#include "PluginCore/PluginEvent.h"
#include "npapi/npapi_mac.h"

namespace PF {

// A browser event of the Carbon event model, whole. Carbon is not an event model this plug-in
// negotiates, so nothing sends it; it completes the family for observers written against it.
class MacEventCarbon : public PluginEvent {
public:
    explicit MacEventCarbon(const EventRecord& event) : nativeEvent(event) {}

    const EventRecord nativeEvent;
};

}  // namespace PF
