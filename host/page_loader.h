#pragma once

#include <string>

#include <gumbo.h>

namespace tirov_host {

class browser;

// Loads the page as a browser does: in document order, each <script> (inline or from its src,
// relative to the page) runs, and each <object> or <embed> of the plug-in's MIME type becomes
// an instance before the scripts after it run. Loading stops once the page closes itself.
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
};

// "file:///path/to/page.html" for a file of the page (made absolute, percent-encoded).
std::string file_url(const std::string& path);

}  // namespace tirov_host
