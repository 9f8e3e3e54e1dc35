/*
 * Reads and writes an element's page members and converts each answer to a C++ type. Wrappers come
 * by two paths: create asks the browser host for one, while getElement builds a plain Element
 * directly over the page object. Child and parent lookups use getElement; lookups by id and tag
 * name use create. Nothing is cached here, so a repeated call asks the page again.
 */
#include "ScriptingCore/DOM/Element.h"

#include <boost/make_shared.hpp>

#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/JSObject.h"
#include "ScriptingCore/utf8_tools.h"

namespace PF {
namespace DOM {

Element::Element(const JSObjectPtr& element) : Node(element) {}

Element::~Element() {}

ElementPtr Element::create(const JSObjectPtr& api) {
    if (!api) return ElementPtr();
    return api->getHost()->_createElement(api);
}

std::string Element::getInnerHTML() const {
    return getProperty<std::string>("innerHTML");
}

void Element::setInnerHTML(const std::string& html) const {
    setProperty("innerHTML", html);
}

int Element::getWidth() const {
    return getProperty<int>("width");
}

void Element::setWidth(int width) const {
    setProperty("width", width);
}

int Element::getScrollWidth() const {
    return getProperty<int>("scrollWidth");
}

int Element::getHeight() const {
    return getProperty<int>("height");
}

void Element::setHeight(int height) const {
    setProperty("height", height);
}

int Element::getScrollHeight() const {
    return getProperty<int>("scrollHeight");
}

int Element::getChildNodeCount() const {
    // A missing list counts as 0 children, but a "length" that does not convert to int still
    // throws bad_variant_cast.
    const NodePtr children = getNode("childNodes");
    return children ? children->getProperty<int>("length") : 0;
}

ElementPtr Element::getChildNode(int index) const {
    // The list is wrapped as an Element only to reach its indexed getElement. An index past the
    // end, such as 3 in a list of 3, holds no object and gives null.
    const ElementPtr children = getElement("childNodes");
    return children ? children->getElement(index) : ElementPtr();
}

ElementPtr Element::getParentNode() const {
    return getElement("parentNode");
}

ElementPtr Element::getElement(const std::string& name) const {
    const JSObjectPtr object = objectProperty(name);
    return object ? boost::make_shared<Element>(object) : ElementPtr();
}

ElementPtr Element::getElement(int index) const {
    const JSObjectPtr object = objectProperty(index);
    return object ? boost::make_shared<Element>(object) : ElementPtr();
}

std::string Element::getStringAttribute(const std::string& name) const {
    return m_element->Invoke("getAttribute", VariantList{name}).convert_cast<std::string>();
}

ElementPtr Element::getElementById(const std::string& id) const {
    return create(callForObject("getElementById", VariantList{id}));
}

std::vector<ElementPtr> Element::getElementsByTagName(const std::string& tag) const {
    const std::vector<JSObjectPtr> objects =
        m_element->Invoke("getElementsByTagName", VariantList{tag})
            .convert_cast<std::vector<JSObjectPtr>>();
    std::vector<ElementPtr> elements;
    elements.reserve(objects.size());
    // A null handle becomes a null pointer instead of being skipped, so positions match those in
    // the page's list.
    for (const JSObjectPtr& object : objects) elements.push_back(create(object));
    return elements;
}

std::vector<ElementPtr> Element::getElementsByTagName(const std::wstring& tag) const {
    return getElementsByTagName(wstring_to_utf8(tag));
}

}  // namespace DOM
}  // namespace PF
