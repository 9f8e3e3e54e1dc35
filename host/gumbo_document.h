#pragma once

#include <gumbo.h>

#include <string>

namespace tirov_host {

// The one place that owns a parsed HTML document: the page text and gumbo's tree over it,
// freed together.
// Main thread only.
class gumbo_document {
public:
    explicit gumbo_document(std::string html);
    ~gumbo_document();
    gumbo_document(const gumbo_document&) = delete;
    gumbo_document& operator=(const gumbo_document&) = delete;

    const GumboNode* root() const { return m_output->root; }

    // The value of an element's attribute (names are lower case), or null.
    static const char* attribute(const GumboNode* element, const char* name);
    // The text of an element's text children, joined.
    static std::string text(const GumboNode* element);
    // The element's tag name in lower case ("object", "script"...).
    static std::string tag_name(const GumboNode* element);

private:
    std::string m_html;  // gumbo's tree points into it
    GumboOutput* m_output;
};

}  // namespace tirov_host
