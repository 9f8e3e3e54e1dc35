#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <string>

#include "ScriptingCore/DOM/fwd.h"
#include "ScriptingCore/JSObject.h"
#include "ScriptingCore/variant.h"

namespace PF {
namespace DOM {

// A node of the page's document: typed access to one page object, every operation a property
// read, a property write or a method call on it by the page's own names. Wrappers are made
// through the create functions, which ask the page object's browser host, and are held by
// shared pointers; the wrapper holds its page object until it goes.
//
// Threads: the page object carries calls from other threads to the browser's main thread, so
// any thread may use a wrapper; the wrappers take no lock of their own.
class Node : public boost::enable_shared_from_this<Node> {
public:
    // A wrapper never stands over nothing: std::invalid_argument for a null handle.
    explicit Node(const JSObjectPtr& element);
    virtual ~Node();

    // The wrapper of `api` made by its browser host; a null pointer for a null handle.
    // boost::bad_weak_ptr when the page object has outlived its host.
    static NodePtr create(const JSObjectPtr& api);

    virtual JSObjectPtr getJSObject() const;

    // The property as a node; a null pointer when it holds no object (null, undefined).
    // bad_variant_cast when it holds something other than an object.
    virtual NodePtr getNode(const std::wstring& name) const;
    virtual NodePtr getNode(const std::string& name) const;
    virtual NodePtr getNode(int index) const;

    virtual void setProperty(const std::wstring& name, const variant& value) const;
    virtual void setProperty(const std::string& name, const variant& value) const;
    virtual void setProperty(int index, const variant& value) const;

    // Appends `node` to this node's children; the page's answer as a node (null without one).
    virtual NodePtr appendChild(NodePtr node);

    // The property converted to T (bad_variant_cast when it does not convert).
    template <class T>
    T getProperty(const std::string& name) const {
        return m_element->GetProperty(name).convert_cast<T>();
    }
    template <class T>
    T getProperty(int index) const {
        return m_element->GetProperty(index).convert_cast<T>();
    }

protected:
    // The property, or the method's result, as a page object: a null handle for null or
    // undefined, bad_variant_cast for anything else that is no object.
    JSObjectPtr objectProperty(const std::string& name) const;
    JSObjectPtr objectProperty(int index) const;
    JSObjectPtr callForObject(const std::string& method, const VariantList& args) const;

    const JSObjectPtr m_element;
};

}  // namespace DOM
}  // namespace PF
