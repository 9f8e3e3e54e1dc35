/*
 * Turns typed calls into reads, writes and method calls on the one page object held in m_element.
 * Wide names are converted to UTF-8 and passed to the narrow forms. Object results come through
 * objectProperty or callForObject and then create, where a null handle becomes a null pointer.
 */
#include "ScriptingCore/DOM/Node.h"

#include <stdexcept>

#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/JSObject.h"
#include "ScriptingCore/utf8_tools.h"

namespace PF {
namespace DOM {

Node::Node(const JSObjectPtr& element) : m_element(element) {
    // Checked once here, because m_element is const and the other methods use it without a test.
    if (!m_element) throw std::invalid_argument("A DOM wrapper needs a page object");
}

Node::~Node() {}

NodePtr Node::create(const JSObjectPtr& api) {
    if (!api) return NodePtr();
    return api->getHost()->_createNode(api);
}

JSObjectPtr Node::getJSObject() const {
    return m_element;
}

JSObjectPtr Node::objectProperty(const std::string& name) const {
    return m_element->GetProperty(name).convert_cast<JSObjectPtr>();
}

JSObjectPtr Node::objectProperty(int index) const {
    return m_element->GetProperty(index).convert_cast<JSObjectPtr>();
}

JSObjectPtr Node::callForObject(const std::string& method, const VariantList& args) const {
    return m_element->Invoke(method, args).convert_cast<JSObjectPtr>();
}

NodePtr Node::getNode(const std::wstring& name) const {
    return getNode(wstring_to_utf8(name));
}

NodePtr Node::getNode(const std::string& name) const {
    return create(objectProperty(name));
}

NodePtr Node::getNode(int index) const {
    return create(objectProperty(index));
}

void Node::setProperty(const std::wstring& name, const variant& value) const {
    setProperty(wstring_to_utf8(name), value);
}

void Node::setProperty(const std::string& name, const variant& value) const {
    m_element->SetProperty(name, value);
}

void Node::setProperty(int index, const variant& value) const {
    m_element->SetProperty(index, value);
}

NodePtr Node::appendChild(NodePtr node) {
    // A null node is passed on as a null page object, which leaves the page's appendChild to
    // answer or fail.
    const JSObjectPtr child = node ? node->getJSObject() : JSObjectPtr();
    return create(callForObject("appendChild", VariantList{variant(child)}));
}

}  // namespace DOM
}  // namespace PF
