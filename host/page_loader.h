#pragma once

#include <string>
#include <vector>

#include <gumbo.h>

namespace tirov_host {

class browser;

// Loads the page as a browser does: in document order, each <script> (inline or from its src,
// relative to the page) runs; once they all have, each <object> or <embed> of the plug-in's
// MIME type becomes an instance, in document order (browsers made instances after layout, so a
// page function named by a <param> may be defined after its element), and window.onload is
// called. With --instances-while-parsing an instance is made where its element stands, before
// the scripts after it. Loading stops once the run ends.
// Main thread only.
class page_loader {
public:
    static const char* const mime_type;  // "application/x-dunvik-tirov"

    explicit page_loader(browser& owner) : m_browser(owner) {}

    void load(const GumboNode* root);

private:
    void visit(const GumboNode* node);
    void run_script(const GumboNode* element);

    browser& m_browser;
    std::vector<const GumboNode*> m_plugin_elements;  // waiting for the end of the parse
};

// "file:///path/to/page.html" for a file of the page (made absolute, percent-encoded).
std::string file_url(const std::string& path);

}  // namespace tirov_host
