/*
 * Keeps a scriptable object's members in maps by name: methods and properties as functors,
 * attributes as plain values, and beside them one zone per name, shared by the three kinds.
 * Registration stamps a name with the current zone, and later access compares the caller's zone
 * with that stamp. Page calls enter through HasProperty, GetProperty, SetProperty and Invoke,
 * which test validity first, then visibility, then look in the maps. The maps are used under
 * zoneMutex, which stays held while a functor runs. Events go to the base class first and then to
 * a page function stored as an attribute under the event's name.
 */
#include "ScriptingCore/JSAPIAuto.h"

#include <boost/make_shared.hpp>
#include <iterator>

#include "ScriptingCore/JSEvent.h"
#include "ScriptingCore/JSFunction.h"
#include "ScriptingCore/JSObject.h"
#include "ScriptingCore/scoped_zonelock.h"
#include "ScriptingCore/utf8_tools.h"

namespace PF {

namespace {

// The names the browser's plug-in element answers itself (EventTarget, Node, Element with its
// child and parent mixins, HTMLElement with its event handlers, HTMLObjectElement), and a few of
// script's own. A browser asks the scripting object first and takes its answer over the
// element's member, so the object answers none of these unless it registers one itself:
// getAttribute, setAttribute, addEventListener and removeEventListener stay the object's.
// clang-format off
const char* const elementMemberList[] = {
    // EventTarget
    "dispatchEvent",
    // Node
    "nodeType", "nodeName", "nodeValue", "baseURI", "isConnected", "ownerDocument", "parentNode",
    "parentElement", "childNodes", "firstChild", "lastChild", "previousSibling", "nextSibling",
    "textContent", "hasChildNodes", "getRootNode", "normalize", "cloneNode", "isEqualNode",
    "isSameNode", "compareDocumentPosition", "contains", "lookupPrefix", "lookupNamespaceURI",
    "isDefaultNamespace", "insertBefore", "appendChild", "replaceChild", "removeChild",
    "ELEMENT_NODE", "ATTRIBUTE_NODE", "TEXT_NODE", "CDATA_SECTION_NODE", "ENTITY_REFERENCE_NODE",
    "ENTITY_NODE", "PROCESSING_INSTRUCTION_NODE", "COMMENT_NODE", "DOCUMENT_NODE",
    "DOCUMENT_TYPE_NODE", "DOCUMENT_FRAGMENT_NODE", "NOTATION_NODE",
    "DOCUMENT_POSITION_DISCONNECTED", "DOCUMENT_POSITION_PRECEDING", "DOCUMENT_POSITION_FOLLOWING",
    "DOCUMENT_POSITION_CONTAINS", "DOCUMENT_POSITION_CONTAINED_BY",
    "DOCUMENT_POSITION_IMPLEMENTATION_SPECIFIC",
    // Element
    "namespaceURI", "prefix", "localName", "tagName", "id", "className", "classList", "slot",
    "attributes", "shadowRoot", "hasAttributes", "getAttributeNames", "getAttributeNS",
    "setAttributeNS", "removeAttribute", "removeAttributeNS", "hasAttribute", "hasAttributeNS",
    "toggleAttribute", "getAttributeNode", "getAttributeNodeNS", "setAttributeNode",
    "setAttributeNodeNS", "removeAttributeNode", "attachShadow", "closest", "matches",
    "webkitMatchesSelector", "getElementsByTagName", "getElementsByTagNameNS",
    "getElementsByClassName", "insertAdjacentElement", "insertAdjacentText", "insertAdjacentHTML",
    "innerHTML", "outerHTML", "scrollIntoView", "scrollIntoViewIfNeeded", "scroll", "scrollTo",
    "scrollBy", "scrollTop", "scrollLeft", "scrollWidth", "scrollHeight", "clientTop", "clientLeft",
    "clientWidth", "clientHeight", "getClientRects", "getBoundingClientRect", "requestPointerLock",
    "webkitRequestFullscreen", "webkitRequestFullScreen", "children", "firstElementChild",
    "lastElementChild", "childElementCount", "previousElementSibling", "nextElementSibling",
    "prepend", "append", "querySelector", "querySelectorAll", "before", "after", "replaceWith",
    "remove",
    // HTMLElement
    "title", "lang", "translate", "dir", "dataset", "hidden", "tabIndex", "accessKey", "draggable",
    "spellcheck", "contentEditable", "isContentEditable", "innerText", "outerText", "click",
    "focus", "blur", "style", "offsetParent", "offsetTop", "offsetLeft", "offsetWidth",
    "offsetHeight",
    // HTMLElement's event handlers
    "onabort", "onblur", "oncanplay", "oncanplaythrough", "onchange", "onclick", "oncontextmenu",
    "oncopy", "oncut", "ondblclick", "ondrag", "ondragend", "ondragenter", "ondragleave",
    "ondragover", "ondragstart", "ondrop", "ondurationchange", "onemptied", "onended", "onerror",
    "onfocus", "oninput", "oninvalid", "onkeydown", "onkeypress", "onkeyup", "onload",
    "onloadeddata", "onloadedmetadata", "onloadstart", "onmousedown", "onmouseenter",
    "onmouseleave", "onmousemove", "onmouseout", "onmouseover", "onmouseup", "onmousewheel",
    "onpaste", "onpause", "onplay", "onplaying", "onprogress", "onratechange", "onreset",
    "onresize", "onscroll", "onseeked", "onseeking", "onselect", "onselectstart", "onstalled",
    "onsubmit", "onsuspend", "ontimeupdate", "ontoggle", "ontouchcancel", "ontouchend",
    "ontouchmove", "ontouchstart", "onvolumechange", "onwaiting", "onwheel", "onanimationstart",
    "onanimationiteration", "onanimationend", "ontransitionend",
    // HTMLObjectElement
    "data", "type", "name", "useMap", "form", "width", "height", "contentDocument", "contentWindow",
    "getSVGDocument", "willValidate", "validity", "validationMessage", "checkValidity",
    "reportValidity", "setCustomValidity", "align", "archive", "border", "code", "codeBase",
    "codeType", "declare", "hspace", "standby", "vspace",
    // script's own
    "wrappedJSObject", "prototype", "constructor",
};
// clang-format on

// The same names, made once and shared by every object, so that an object (a function object
// above all) costs no copy of them. Any thread.
const std::set<std::string>& elementMemberNames() {
    // A local static is initialised once even when several threads arrive together, and after that
    // it is only read, so no lock is needed.
    static const std::set<std::string> names(std::begin(elementMemberList),
                                             std::end(elementMemberList));
    return names;
}

}  // namespace

// These three are constant-initialised, so even an object built during another file's static
// initialisation copies the right defaults.
const bool JSAPIAuto::s_allowDynamicAttributes = true;
const bool JSAPIAuto::s_allowRemoveProperties = false;
const bool JSAPIAuto::s_allowMethodObjects = true;

JSAPIAuto::JSAPIAuto(const std::string& description)
    : JSAPIImpl(0),
      m_description(description),
      m_allowDynamicAttributes(s_allowDynamicAttributes),
      m_allowRemoveProperties(s_allowRemoveProperties),
      m_allowMethodObjects(s_allowMethodObjects),
      m_reserveElementNames(true) {
    // Runs after the member initialisers, since it fills the maps through the ordinary
    // registration methods.
    init();
}

JSAPIAuto::JSAPIAuto(const int& zone, const std::string& description)
    : JSAPIImpl(zone),
      m_description(description),
      m_allowDynamicAttributes(s_allowDynamicAttributes),
      m_allowRemoveProperties(s_allowRemoveProperties),
      m_allowMethodObjects(s_allowMethodObjects),
      m_reserveElementNames(true) {
    init();
}

JSAPIAuto::~JSAPIAuto() {}

void JSAPIAuto::init() {
    // The built-in members are public whatever the object's own zone.
    scoped_zonelock zonelock(this, 0);
    // The functors are bound to the plain this pointer, because no shared pointer owns the object
    // yet while its constructor runs.
    registerMethod("toString", make_method(this, &JSAPIAuto::ToString));
    registerMethod("getAttribute", make_method(this, &JSAPIAuto::getAttribute));
    registerMethod("setAttribute", make_method(this, &JSAPIAuto::setAttribute));
    registerProperty("value", make_property(this, &JSAPIAuto::ToString));
    registerProperty("valid", make_property(this, &JSAPIAuto::get_valid));
}

bool JSAPIAuto::reserved(const std::string& name) const {
    // Either source is enough: names added through setReserved, or the shared element list while
    // m_reserveElementNames is on.
    return m_reservedMembers.count(name) ||
           (m_reserveElementNames && elementMemberNames().count(name));
}

bool JSAPIAuto::memberAccessible(ZoneMap::const_iterator zone) const {
    // A higher zone sees everything a lower one does. A member stamped 2 is hidden from a caller
    // in zone 1 and visible in zones 2 and 3. A name without a stamp is not accessible at all.
    return zone != m_zoneMap.end() && getZone() >= zone->second;
}

bool JSAPIAuto::memberAccessible(const std::string& name) const {
    return memberAccessible(m_zoneMap.find(name));
}

void JSAPIAuto::refuseHiddenName(const std::string& name) const {
    const ZoneMap::const_iterator zone = m_zoneMap.find(name);
    // Unlike memberAccessible, this lets an unknown name pass, so that a new attribute can be
    // created. Only a name already stamped with a zone above the caller's is refused.
    if (zone != m_zoneMap.end() && !memberAccessible(zone)) throw invalid_member(name);
}

// Registration.

void JSAPIAuto::registerAttribute(const std::string& name, const variant& value, bool readonly) {
    zone_lock lock(zoneMutex());
    m_attributes[name] = Attribute{value, readonly};
    // The stamp is the zone in force now, so registering a name again replaces its zone along with
    // its value.
    m_zoneMap[name] = getZone();
}

void JSAPIAuto::setReserved(const std::string& name) {
    zone_lock lock(zoneMutex());
    // Reservation affects what HasProperty answers; GetProperty and SetProperty do not look at it.
    m_reservedMembers.insert(name);
}

void JSAPIAuto::unregisterMethod(const std::wstring& name) {
    unregisterMethod(wstring_to_utf8(name));
}

void JSAPIAuto::unregisterMethod(const std::string& name) {
    zone_lock lock(zoneMutex());
    // The zone goes only if a method was really removed. Otherwise unregistering a name that
    // belongs to a property or attribute would hide that member.
    if (m_methodFunctorMap.erase(name)) m_zoneMap.erase(name);
}

void JSAPIAuto::registerMethod(const std::wstring& name, const CallMethodFunctor& method) {
    registerMethod(wstring_to_utf8(name), method);
}

void JSAPIAuto::registerMethod(const std::string& name, const CallMethodFunctor& method) {
    zone_lock lock(zoneMutex());
    m_methodFunctorMap[name] = method;
    m_zoneMap[name] = getZone();
}

void JSAPIAuto::registerProperty(const std::wstring& name, const PropertyFunctors& functors) {
    registerProperty(wstring_to_utf8(name), functors);
}

void JSAPIAuto::registerProperty(const std::string& name, const PropertyFunctors& functors) {
    zone_lock lock(zoneMutex());
    m_propertyFunctorsMap[name] = functors;
    m_zoneMap[name] = getZone();
}

void JSAPIAuto::unregisterProperty(const std::wstring& name) {
    unregisterProperty(wstring_to_utf8(name));
}

void JSAPIAuto::unregisterProperty(const std::string& name) {
    zone_lock lock(zoneMutex());
    // As with methods, the stamp is left alone when there was no property under this name.
    if (m_propertyFunctorsMap.erase(name)) m_zoneMap.erase(name);
}

// The built-in members.

std::string JSAPIAuto::ToString() {
    return m_description;
}

bool JSAPIAuto::get_valid() {
    // A page read arrives through GetProperty, which throws object_invalidated for an invalid
    // object before this getter can run.
    return true;
}

variant JSAPIAuto::getAttribute(const std::string& name) {
    zone_lock lock(zoneMutex());
    const AttributeMap::const_iterator found = m_attributes.find(name);
    // A missing attribute gives an empty variant, not an exception; attributeHandler relies on
    // that for events nobody handles.
    return found == m_attributes.end() ? variant() : found->second.value;
}

void JSAPIAuto::setAttribute(const std::string& name, const variant& value) {
    zone_lock lock(zoneMutex());
    // Tested before the read-only check, so a hidden name gives invalid_member and not a message
    // that tells the caller it exists.
    refuseHiddenName(name);
    const AttributeMap::const_iterator found = m_attributes.find(name);
    if (found != m_attributes.end() && found->second.readonly) {
        throw script_error("Cannot set read-only property " + name);
    }
    // This also restamps the name: an attribute from zone 0 that is set in zone 2 is visible from
    // zone 2 upwards afterwards.
    registerAttribute(name, value, false);
}

void JSAPIAuto::unregisterAttribute(const std::string& name) {
    zone_lock lock(zoneMutex());
    const AttributeMap::iterator found = m_attributes.find(name);
    // Removing an attribute that does not exist is no error; removing a read-only one is.
    if (found == m_attributes.end()) return;
    if (found->second.readonly) throw script_error("Cannot remove read-only property " + name);
    m_attributes.erase(found);
    m_zoneMap.erase(name);
}

// Queries.

void JSAPIAuto::getMemberNames(std::vector<std::string>& names) const {
    zone_lock lock(zoneMutex());
    names.clear();
    const int zone = getZone();
    // The zone map covers methods, properties and attributes together, so one pass lists every
    // kind and gives a name once even if two kinds share it.
    for (const auto& entry : m_zoneMap) {
        if (zone >= entry.second) names.push_back(entry.first);
    }
}

std::size_t JSAPIAuto::getMemberCount() const {
    zone_lock lock(zoneMutex());
    const int zone = getZone();
    std::size_t count = 0;
    for (const auto& entry : m_zoneMap) {
        // This must stay the same test as in getMemberNames, or the count and the list would
        // disagree. With stamps 0, 0 and 2 and a caller in zone 1, both give 2.
        if (zone >= entry.second) ++count;
    }
    return count;
}

bool JSAPIAuto::HasMethod(const std::string& name) const {
    zone_lock lock(zoneMutex());
    // Queries answer false for an invalidated object, where the calls that read, write or invoke
    // throw object_invalidated.
    if (!isValidObject()) return false;
    return m_methodFunctorMap.count(name) && memberAccessible(name);
}

bool JSAPIAuto::HasMethodObject(const std::string& name) const {
    return m_allowMethodObjects && HasMethod(name);
}

bool JSAPIAuto::HasProperty(const std::string& name) const {
    zone_lock lock(zoneMutex());
    if (!isValidObject()) return false;
    // HasMethod locks zoneMutex again on the same thread, so the mutex has to be recursive.
    const bool method = HasMethod(name);
    // With dynamic attributes on, an unknown name counts as an existing property whose value is
    // empty. Reserved names are left out: an unregistered "width" falls through to false, and the
    // browser then uses the element's own member.
    if (m_allowDynamicAttributes && !method && !reserved(name)) return true;
    if (m_allowMethodObjects && method) return true;
    // A registered property or attribute is claimed even under a reserved name, which is how an
    // object takes over one of the element's members.
    return m_propertyFunctorsMap.count(name) || m_attributes.count(name);
}

bool JSAPIAuto::HasProperty(int index) const {
    zone_lock lock(zoneMutex());
    if (!isValidObject()) return false;
    // Indexes share the attribute map with names, under their decimal text: index 3 is the
    // attribute "3".
    return m_allowDynamicAttributes || m_attributes.count(std::to_string(index));
}

// Calls.

JSAPIPtr JSAPIAuto::GetMethodObject(const std::string& name) {
    zone_lock lock(zoneMutex());
    if (!isValidObject()) throw object_invalidated();
    if (!memberAccessible(name)) throw invalid_member(name);
    // The name is visible here but belongs to a property or attribute, so the answer is an empty
    // pointer and not an error.
    if (!HasMethod(name)) return JSAPIPtr();

    // The zone is part of the key because the function object is made for one zone. Reading a
    // method in zones 0 and 2 gives two objects; reading it twice in zone 0 gives the same one.
    const std::pair<std::string, int> key(name, getZone());
    // The lookup inserts an empty slot for a new key. If making the function throws, the slot
    // stays empty and the next call tries again.
    JSFunctionPtr& function = m_methodObjectMap[key];
    if (!function) {
        function =
            boost::make_shared<JSFunction>(JSAPIWeakPtr(shared_from_this()), name, key.second);
    }
    return function;
}

variant JSAPIAuto::GetProperty(const std::string& name) {
    const JSAPIPtr self = weak_from_this().lock();  // see Invoke
    zone_lock lock(zoneMutex());
    if (!isValidObject()) throw object_invalidated();
    // The search order decides when kinds share a name: property first, then method object, then
    // attribute. A hidden name skips all three and ends like an unknown one.
    if (memberAccessible(name)) {
        const PropertyFunctorsMap::const_iterator property = m_propertyFunctorsMap.find(name);
        if (property != m_propertyFunctorsMap.end()) {
            const PropertyFunctors functors = property->second;  // see Invoke
            return functors.get();
        }
        if (HasMethodObject(name)) return GetMethodObject(name);
        const AttributeMap::const_iterator attribute = m_attributes.find(name);
        if (attribute != m_attributes.end()) return attribute->second.value;
    }
    // Matches HasProperty, which says true for unknown names when dynamic attributes are on.
    if (m_allowDynamicAttributes) return variant();
    throw invalid_member(name);
}

void JSAPIAuto::SetProperty(const std::string& name, const variant& value) {
    const JSAPIPtr self = weak_from_this().lock();  // see Invoke
    zone_lock lock(zoneMutex());
    if (!isValidObject()) throw object_invalidated();
    const PropertyFunctorsMap::const_iterator property = m_propertyFunctorsMap.find(name);
    // Decided before the access check, because a new name has no zone yet and memberAccessible
    // would refuse it. storeAttribute applies its own rule for hidden names.
    if (property == m_propertyFunctorsMap.end()) {
        storeAttribute(name, value);
        return;
    }
    if (!memberAccessible(name)) throw invalid_member(name);
    // A copy, as in Invoke: converting a page value for the setter runs page script.
    const PropertyFunctors functors = property->second;
    try {
        functors.set(value);
    } catch (const bad_variant_cast& e) {
        // A value of the wrong type is reported as an argument error, as it is for a method call.
        throw invalid_arguments(detail::could_not_convert_message(e));
    }
}

void JSAPIAuto::storeAttribute(const std::string& name, const variant& value) {
    refuseHiddenName(name);
    // With dynamic attributes off no new name may appear, so a missing attribute is refused, and a
    // read-only one with it.
    if (!m_allowDynamicAttributes) {
        const AttributeMap::const_iterator found = m_attributes.find(name);
        if (found == m_attributes.end() || found->second.readonly) throw invalid_member(name);
    }
    registerAttribute(name, value, false);
}

void JSAPIAuto::RemoveProperty(const std::string& name) {
    zone_lock lock(zoneMutex());
    if (!isValidObject()) throw object_invalidated();
    if (!memberAccessible(name)) throw invalid_member(name);
    // Removal that is switched off, as it is by default, is silently ignored for a visible name; a
    // hidden or unknown one has already thrown above.
    if (!m_allowRemoveProperties) return;
    if (m_propertyFunctorsMap.count(name)) {
        unregisterProperty(name);
        return;
    }
    const AttributeMap::const_iterator found = m_attributes.find(name);
    // The read-only test comes first because unregisterAttribute would throw; here a read-only
    // attribute just stays.
    if (m_allowDynamicAttributes && found != m_attributes.end() && !found->second.readonly) {
        unregisterAttribute(name);
    }
}

variant JSAPIAuto::GetProperty(int index) {
    zone_lock lock(zoneMutex());
    if (!isValidObject()) throw object_invalidated();
    const std::string key = std::to_string(index);
    const AttributeMap::const_iterator found = m_attributes.find(key);
    // Only attributes are searched by index; property functors and methods are not consulted. No
    // functor runs, so the object needs no extra owner during the call.
    if (found != m_attributes.end() && memberAccessible(key)) return found->second.value;
    if (m_allowDynamicAttributes) return variant();
    throw invalid_member(key);
}

void JSAPIAuto::SetProperty(int index, const variant& value) {
    zone_lock lock(zoneMutex());
    if (!isValidObject()) throw object_invalidated();
    storeAttribute(std::to_string(index), value);
}

void JSAPIAuto::RemoveProperty(int index) {
    zone_lock lock(zoneMutex());
    if (!isValidObject()) throw object_invalidated();
    const std::string key = std::to_string(index);
    const AttributeMap::const_iterator found = m_attributes.find(key);
    if (m_allowDynamicAttributes && found != m_attributes.end() && !found->second.readonly &&
        memberAccessible(key)) {
        unregisterAttribute(key);
        return;
    }
    // Reached for a missing, read-only or hidden index, and for any index when dynamic attributes
    // are off.
    throw invalid_member(key);
}

variant JSAPIAuto::Invoke(const std::string& name, const VariantList& args) {
    // A method may run page script (converting an argument, calling a page function), and the
    // page may let go of this object meanwhile, even destroy its instance: the object, and the
    // zone mutex held below, stay until the call returns. Null for an object no shared pointer
    // owns (its owner keeps it).
    const JSAPIPtr self = weak_from_this().lock();
    // Declared after self and so released before it, while the object that holds the mutex still
    // exists.
    zone_lock lock(zoneMutex());
    if (!isValidObject()) throw object_invalidated();
    // Hidden and unknown names give the same exception, so a caller in a lower zone cannot tell
    // them apart.
    if (!memberAccessible(name)) throw invalid_member(name);
    const MethodFunctorMap::const_iterator method = m_methodFunctorMap.find(name);
    if (method == m_methodFunctorMap.end()) throw invalid_member(name);
    // A copy: the method may unregister itself (or re-register its name) while it runs.
    const CallMethodFunctor call = method->second;
    try {
        // The method runs with zoneMutex held: it may call back into this object on the same
        // thread, while other threads that need the lock wait until it returns.
        return call(args);
    } catch (const bad_variant_cast& e) {
        throw invalid_arguments(detail::could_not_convert_message(e));
    }
}

variant JSAPIAuto::Construct(const VariantList&) {
    // Construction is refused either way; the test only selects which exception an invalidated
    // object gives.
    if (!isValidObject()) throw object_invalidated();
    throw invalid_member("constructor");
}

// Events.

JSObjectPtr JSAPIAuto::attributeHandler(const std::string& name) {
    const variant handler = getAttribute(name);
    // An attribute that is missing or holds something other than a page object, such as a number,
    // means no handler.
    return handler.is_of_type<JSObjectPtr>() ? handler.cast<JSObjectPtr>() : JSObjectPtr();
}

void JSAPIAuto::fireAsyncEvent(const std::string& name, const VariantList& args) {
    JSAPIImpl::fireAsyncEvent(name, args);
    const JSObjectPtr handler = attributeHandler(name);
    // The empty name calls the function itself. The lambda captures by reference, so it has to run
    // before deliverSafely returns.
    if (handler) deliverSafely(name, [&] { handler->InvokeAsync("", args); });
}

void JSAPIAuto::FireJSEvent(const std::string& name, const VariantMap& members,
                            const VariantList& arguments) {
    JSAPIImpl::FireJSEvent(name, members, arguments);
    // Tested after the base class has delivered, so an object that is invalid by then sends
    // nothing more.
    if (!isValidObject()) return;
    const JSObjectPtr handler = attributeHandler(name);
    if (!handler) return;
    // The handler receives a single event object built from the members and arguments, whereas
    // fireAsyncEvent passes its arguments one by one.
    const VariantList callList{variant(CreateEvent(shared_from_this(), name, members, arguments))};
    deliverSafely(name, [&] { handler->InvokeAsync("", callList); });
}

}  // namespace PF
