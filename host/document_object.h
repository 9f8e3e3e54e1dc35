#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <duktape.h>
#include <gumbo.h>

namespace tirov_host {

class browser;
class gumbo_document;

// The page's document: URL, getElementById and getElementsByTagName. A plug-in element with a
// live instance is its scriptable object, as browsers give it; any other element is a small
// element object (tagName, id, getAttribute), the same object every time.
// Main thread only.
class document_object {
public:
    document_object(browser& owner, const gumbo_document& page) : m_browser(owner), m_page(page) {}

    // Defines `document` on the object on top of the stack (the window).
    void install(duk_context* ctx);
    // Pushes what page script sees for an element.
    void push_element(const GumboNode* element);
    // Pushes the plain element object (the plug-in element of NPNVPluginElementNPObject).
    void push_element_object(const GumboNode* element);

    // Native bodies.
    int get_element_by_id(duk_context* ctx);
    int get_elements_by_tag_name(duk_context* ctx);
    int get_attribute(duk_context* ctx);

private:
    browser& m_browser;
    const gumbo_document& m_page;
    std::map<const GumboNode*, uint32_t> m_element_keys;
};

// Every element of the page in document order.
std::vector<const GumboNode*> page_elements(const GumboNode* root);

}  // namespace tirov_host
