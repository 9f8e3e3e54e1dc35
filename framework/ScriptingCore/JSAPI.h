#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <cstddef>
#include <string>
#include <vector>

#include "ScriptingCore/variant.h"

namespace PF {

// An object that page script reaches by member name: the plug-in's own scriptable objects and
// the handles on page-script objects alike. Always owned by shared pointers, never copied.
//
// Every wide-string form converts the name to UTF-8 and calls the narrow form, so a subclass
// overrides only the narrow forms (and names the others with a using-declaration).
class JSAPI : public boost::enable_shared_from_this<JSAPI>, private boost::noncopyable {
public:
    JSAPI() {}
    virtual ~JSAPI();

    // After this, member calls fail with object_invalidated or answer false.
    virtual void invalidate() = 0;
    virtual void shutdown() {}

    // Security zones; an object without zones is always in the public zone 0.
    virtual void pushZone(const int& /*zone*/) {}
    virtual void popZone() {}
    virtual void setDefaultZone(const int& /*zone*/) {}
    virtual int getDefaultZone() const { return 0; }
    virtual int getZone() const { return 0; }

    // Page functions and page objects that receive this object's events. Without events of its
    // own an object refuses them with script_error "Not implemented".
    virtual void registerEventMethod(const std::string& name, JSObjectPtr& event);
    virtual void registerEventMethod(const std::wstring& name, JSObjectPtr& event);
    virtual void unregisterEventMethod(const std::string& name, JSObjectPtr& event);
    virtual void unregisterEventMethod(const std::wstring& name, JSObjectPtr& event);
    virtual void registerEventInterface(const JSObjectPtr& event);
    virtual void unregisterEventInterface(const JSObjectPtr& event);

    // The member names page script may see, in the object's own order.
    virtual void getMemberNames(std::vector<std::wstring>& names) const;
    virtual void getMemberNames(std::vector<std::wstring>* names) const;
    virtual void getMemberNames(std::vector<std::string>& names) const = 0;
    virtual void getMemberNames(std::vector<std::string>* names) const;
    virtual std::size_t getMemberCount() const = 0;

    virtual bool HasMethod(const std::wstring& name) const;
    virtual bool HasMethod(const std::string& name) const = 0;
    // Whether reading the method as a property gives a function object.
    virtual bool HasMethodObject(const std::wstring& name) const;
    virtual bool HasMethodObject(const std::string& /*name*/) const { return false; }
    virtual bool HasProperty(const std::wstring& name) const;
    virtual bool HasProperty(const std::string& name) const = 0;
    virtual bool HasProperty(int index) const = 0;

    // A scriptable object standing for the named method, or an empty pointer.
    virtual JSAPIPtr GetMethodObject(const std::wstring& name);
    virtual JSAPIPtr GetMethodObject(const std::string& /*name*/) { return JSAPIPtr(); }

    virtual variant GetProperty(const std::wstring& name);
    virtual variant GetProperty(const std::string& name) = 0;
    virtual void SetProperty(const std::wstring& name, const variant& value);
    virtual void SetProperty(const std::string& name, const variant& value) = 0;
    virtual variant GetProperty(int index) = 0;
    virtual void SetProperty(int index, const variant& value) = 0;
    virtual void RemoveProperty(const std::wstring& name);
    virtual void RemoveProperty(const std::string& name) = 0;
    virtual void RemoveProperty(int index) = 0;

    // Calls the named method; an empty name calls the object itself.
    virtual variant Invoke(const std::wstring& name, const VariantList& args);
    virtual variant Invoke(const std::string& name, const VariantList& args) = 0;
    virtual variant Construct(const VariantList& args) = 0;
};

}  // namespace PF
