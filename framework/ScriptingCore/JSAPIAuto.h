#pragma once

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ScriptingCore/JSAPIImpl.h"
#include "ScriptingCore/method_wrappers.h"
#include "ScriptingCore/property_wrappers.h"

namespace PF {

class JSFunction;
typedef boost::shared_ptr<JSFunction> JSFunctionPtr;

// The scriptable object that page script calls: a subclass registers methods, properties and
// attributes by name, and the object answers calls by name from those tables. A member is
// reachable only while the object's current zone is at least the zone that was current when it
// was registered; every object has "toString", "getAttribute", "setAttribute" (methods) and
// "value", "valid" (read-only properties) in zone 0.
//
// Threads: member calls come from the browser's main thread; every table operation runs under
// the zone mutex, which stays held while a registered method runs (so a method may call other
// members of its own object, and page script the method runs may call any member again: the
// mutex is recursive and page script runs on the same thread). A call keeps the object and the
// functor it runs alive until it returns. Events may be fired from any thread.
class JSAPIAuto : public JSAPIImpl {
public:
    struct Attribute {
        variant value;
        bool readonly;
    };

    // Copied into every object at construction.
    static const bool s_allowDynamicAttributes;  // unknown names read as undefined, written freely
    static const bool s_allowRemoveProperties;
    static const bool s_allowMethodObjects;  // reading a method gives a function object

    explicit JSAPIAuto(const std::string& description);
    JSAPIAuto(const int& zone, const std::string& description);
    ~JSAPIAuto() override;

    // Registration, in the current zone. A name registered again replaces the earlier entry.
    virtual void registerAttribute(const std::string& name, const variant& value, bool readonly);
    // A name never reported as a dynamic property, besides the DOM names of the plug-in's
    // element, which every object reserves: the browser answers those from the element.
    virtual void setReserved(const std::string& name);
    virtual void unregisterMethod(const std::wstring& name);
    virtual void unregisterMethod(const std::string& name);
    virtual void registerMethod(const std::wstring& name, const CallMethodFunctor& method);
    virtual void registerMethod(const std::string& name, const CallMethodFunctor& method);
    virtual void registerProperty(const std::wstring& name, const PropertyFunctors& functors);
    virtual void registerProperty(const std::string& name, const PropertyFunctors& functors);
    virtual void unregisterProperty(const std::wstring& name);
    virtual void unregisterProperty(const std::string& name);

    // The built-in members.
    virtual std::string ToString();
    virtual bool get_valid();
    virtual variant getAttribute(const std::string& name);
    // Page script's write of an attribute: refused for a read-only attribute ("Cannot set
    // read-only property <name>") and for a name registered above the current zone.
    virtual void setAttribute(const std::string& name, const variant& value);
    virtual void unregisterAttribute(const std::string& name);

    using JSAPI::getMemberNames;
    void getMemberNames(std::vector<std::string>& names) const override;
    std::size_t getMemberCount() const override;

    using JSAPI::HasMethod;
    using JSAPI::HasMethodObject;
    using JSAPI::HasProperty;
    bool HasMethod(const std::string& name) const override;
    bool HasMethodObject(const std::string& name) const override;
    bool HasProperty(const std::string& name) const override;
    bool HasProperty(int index) const override;

    using JSAPI::GetMethodObject;
    using JSAPI::GetProperty;
    using JSAPI::Invoke;
    using JSAPI::RemoveProperty;
    using JSAPI::SetProperty;
    JSAPIPtr GetMethodObject(const std::string& name) override;
    variant GetProperty(const std::string& name) override;
    // Writes a property through its setter, or else an attribute. A name registered above the
    // current zone stays out of reach: invalid_member, whatever kind of member it is.
    void SetProperty(const std::string& name, const variant& value) override;
    void RemoveProperty(const std::string& name) override;
    variant GetProperty(int index) override;
    void SetProperty(int index, const variant& value) override;
    void RemoveProperty(int index) override;

    // A conversion failing inside the method becomes invalid_arguments "Could not convert from
    // <from> to <to>"; every other exception passes unchanged.
    variant Invoke(const std::string& name, const VariantList& args) override;
    variant Construct(const VariantList& args) override;

    using JSAPIImpl::FireJSEvent;
    // Also delivered to a page function stored in the attribute named after the event.
    void fireAsyncEvent(const std::string& name, const VariantList& args) override;
    void FireJSEvent(const std::string& name, const VariantMap& members,
                     const VariantList& arguments) override;

protected:
    typedef std::map<std::pair<std::string, int>, JSFunctionPtr> MethodObjectMap;
    typedef std::map<std::string, CallMethodFunctor> MethodFunctorMap;
    typedef std::map<std::string, PropertyFunctors> PropertyFunctorsMap;
    typedef std::map<std::string, int> ZoneMap;
    typedef std::map<std::string, Attribute> AttributeMap;
    typedef std::set<std::string> ReservedMemberSet;

    MethodObjectMap m_methodObjectMap;
    MethodFunctorMap m_methodFunctorMap;
    PropertyFunctorsMap m_propertyFunctorsMap;
    ZoneMap m_zoneMap;
    std::string m_description;
    AttributeMap m_attributes;
    ReservedMemberSet m_reservedMembers;
    bool m_allowDynamicAttributes;
    bool m_allowRemoveProperties;
    bool m_allowMethodObjects;
    // The DOM names of the plug-in's element are reserved too (true unless a subclass stands
    // for no element).
    bool m_reserveElementNames;

private:
    void init();
    // Whether name is never reported as a dynamic property: set aside with setReserved, or one
    // of the element's DOM names. Caller holds the mutex.
    bool reserved(const std::string& name) const;
    // Whether name is registered in the current zone or a lower one. Caller holds the mutex.
    bool memberAccessible(const std::string& name) const;
    bool memberAccessible(ZoneMap::const_iterator zone) const;
    // A write that would make a name registered above the current zone reachable is refused.
    void refuseHiddenName(const std::string& name) const;
    // Page script's write of a name that is not a property.
    void storeAttribute(const std::string& name, const variant& value);
    // The page function stored in the attribute `name`, if any.
    JSObjectPtr attributeHandler(const std::string& name);
};

}  // namespace PF
