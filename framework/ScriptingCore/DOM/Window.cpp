/*
 * Wraps the page's window: it reads the document and location, shows alerts, and makes new script
 * values by calling the page's own constructor functions on the window.
 */
#include "ScriptingCore/DOM/Window.h"

#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/JSObject.h"
#include "ScriptingCore/script_error.h"
#include "ScriptingCore/utf8_tools.h"

namespace PF {
namespace DOM {

Window::Window(const JSObjectPtr& element) : Node(element) {}

Window::~Window() {}

WindowPtr Window::create(const JSObjectPtr& api) {
    if (!api) return WindowPtr();
    return api->getHost()->_createWindow(api);
}

DocumentPtr Window::getDocument() const {
    return Document::create(objectProperty("document"));
}

void Window::alert(const std::string& text) const {
    m_element->Invoke("alert", VariantList{text});
}

void Window::alert(const std::wstring& text) const {
    alert(wstring_to_utf8(text));
}

JSObjectPtr Window::createArray() const {
    // Array called as a plain function still makes a new array, empty here because no arguments
    // are passed.
    return callForObject("Array", VariantList());
}

JSObjectPtr Window::createMap() const {
    return callForObject("Object", VariantList());
}

std::string Window::getLocation() const {
    const NodePtr location = getNode("location");
    // getNode gives null for a missing location, which must not reach the dereference below.
    if (!location) throw script_error("The page's window has no location");
    return location->getProperty<std::string>("href");
}

}  // namespace DOM
}  // namespace PF
