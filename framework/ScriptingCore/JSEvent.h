#pragma once

#include <string>

#include "ScriptingCore/variant.h"

namespace PF {

// The event object that page handlers receive from FireJSEvent: "type", "target",
// "currentTarget", "eventPhase" (2), "bubbles" and "cancelable" (false), "namespaceURI", then
// the members whose names are not taken yet, and last "arguments".
VariantMap CreateEvent(const JSAPIPtr& source, const std::string& name, const VariantMap& members,
                       const VariantList& arguments);
VariantMap CreateEvent(const JSAPIPtr& source, const std::string& name, const VariantMap& members);
VariantMap CreateEvent(const JSAPIPtr& source, const std::string& name,
                       const VariantList& arguments);

}  // namespace PF
