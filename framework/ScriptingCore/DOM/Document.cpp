/*
 * Wraps the page's document: each operation reads a page property or calls a page method and hands
 * the resulting object to a create function, which gives null for none.
 */
#include "ScriptingCore/DOM/Document.h"

#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/DOM/Window.h"
#include "ScriptingCore/JSObject.h"

namespace PF {
namespace DOM {

// Both bases are virtual, so the most derived class has to initialise them itself.
Document::Document(const JSObjectPtr& element) : Node(element), Element(element) {}

Document::~Document() {}

DocumentPtr Document::create(const JSObjectPtr& api) {
    if (!api) return DocumentPtr();
    return api->getHost()->_createDocument(api);
}

WindowPtr Document::getWindow() const {
    return Window::create(objectProperty("window"));
}

ElementPtr Document::getBody() const {
    return Element::create(objectProperty("body"));
}

ElementPtr Document::createElement(const std::string& tag) const {
    return Element::create(callForObject("createElement", VariantList{tag}));
}

}  // namespace DOM
}  // namespace PF
