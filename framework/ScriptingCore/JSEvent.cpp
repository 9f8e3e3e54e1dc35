/*
 * Builds the event object handed to page handlers as a plain map: fixed fields first, then the
 * caller's extra members, then the arguments; the shorter overloads pass an empty map or list.
 */
#include "ScriptingCore/JSEvent.h"

namespace PF {

VariantMap CreateEvent(const JSAPIPtr& source, const std::string& name, const VariantMap& members,
                       const VariantList& arguments) {
    VariantMap event;
    event["type"] = name;
    event["target"] = source;
    event["currentTarget"] = source;
    event["eventPhase"] = 2;
    event["bubbles"] = false;
    event["cancelable"] = false;
    event["namespaceURI"] = name;
    event.insert(members.begin(), members.end());  // never replaces the fields above
    // Assigned after the merge, so it replaces a member called "arguments", whereas a member
    // called "type" loses to the event's name.
    event["arguments"] = arguments;
    return event;
}

VariantMap CreateEvent(const JSAPIPtr& source, const std::string& name, const VariantMap& members) {
    return CreateEvent(source, name, members, VariantList());
}

VariantMap CreateEvent(const JSAPIPtr& source, const std::string& name,
                       const VariantList& arguments) {
    return CreateEvent(source, name, VariantMap(), arguments);
}

}  // namespace PF
