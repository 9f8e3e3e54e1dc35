/*
 * Walks the parsed tree depth first, runs scripts as it meets them and queues plug-in elements,
 * which load turns into instances after the walk. Scripts and new instances can end the run, so
 * closed() is asked again before each further step. The queue holds pointers into the parsed tree,
 * which must stay alive until load returns. file_url stands apart and only turns a path into a
 * URL.
 */
#include "host/page_loader.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "host/browser.h"
#include "host/gumbo_document.h"

namespace tirov_host {

namespace {

std::string lower(std::string text) {
    // std::tolower is undefined for negative values, which a plain char may hold for bytes above
    // 127, hence the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A missing or empty type means JavaScript. Any type not listed, such as text/x-template, marks
// the element as data and it does not run.
bool is_script_type(const char* type) {
    if (!type) return true;
    const std::string t = lower(type);
    return t.empty() || t == "text/javascript" || t == "application/javascript" ||
           t == "application/x-javascript" || t == "text/ecmascript";
}

std::string folder_of(const std::string& path) {
    // "/a/page.html" gives "/a", and "page.html" gives ".". "/page.html" gives an empty string,
    // which still works because the caller adds the slash.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool read_file(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    // Only a file that cannot be opened fails, with text left unchanged; an empty file succeeds
    // with an empty text.
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    *text = content.str();
    return true;
}

}  // namespace

const char* const page_loader::mime_type = "application/x-dunvik-tirov";

std::string file_url(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        // realpath allocates its result with malloc, so it is released with free. If it fails, the
        // path is encoded as given.
        std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                             &std::free);
        if (resolved) absolute = resolved.get();
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : absolute) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::string("/-._~").find(c) != std::string::npos) {
            url += c;
        } else {
            url += '%';
            // The two hex digits come from the high and low half of the byte: a space, 0x20,
            // becomes %20.
            url += hex[byte >> 4];
            url += hex[byte & 15];
        }
    }
    return url;
}

void page_loader::load(const GumboNode* root) {
    visit(root);
    for (const GumboNode* element : m_plugin_elements) {
        if (m_browser.closed()) return;
        m_browser.create_instance(element, mime_type);
    }
    if (!m_browser.closed()) m_browser.window().load();
}

void page_loader::visit(const GumboNode* node) {
    if (m_browser.closed()) return;
    // v is a union whose element member is valid for these two types only. Other nodes, a document
    // node included, are passed over, so load needs the root element.
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
    const GumboTag tag = node->v.element.tag;
    if (tag == GUMBO_TAG_SCRIPT) {
        run_script(node);
        return;
    }
    // Scripting is on here, so the content for browsers without it is skipped.
    if (tag == GUMBO_TAG_NOSCRIPT) return;
    if (tag == GUMBO_TAG_OBJECT || tag == GUMBO_TAG_EMBED) {
        const char* type = gumbo_document::attribute(node, "type");
        // An object of another type falls through to its children, so a plug-in embed inside it as
        // fallback still gets its instance.
        if (type && lower(type) == mime_type) {
            if (m_browser.options().instances_while_parsing)
                m_browser.create_instance(node, mime_type);
            else
                m_plugin_elements.push_back(node);
            return;  // an instance replaces the element's fallback content
        }
    }
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length && !m_browser.closed(); ++i)
        visit(static_cast<const GumboNode*>(children.data[i]));
}

void page_loader::run_script(const GumboNode* element) {
    if (!is_script_type(gumbo_document::attribute(element, "type"))) return;
    if (const char* src = gumbo_document::attribute(element, "src")) {
        // For the page /site/index.html, the src js/a.js gives /site/js/a.js.
        const std::string path =
            src[0] == '/' ? std::string(src) : folder_of(m_browser.page_path()) + "/" + src;
        std::string source;
        if (!read_file(path, &source)) {
            // A script that cannot be read is reported, and the walk goes on with the next
            // element.
            m_browser.scripts().report_load_failure(path);
            return;
        }
        m_browser.scripts().run(source, path, 1);
        return;
    }
    const GumboVector& children = element->v.element.children;
    const int first_line =
        children.length > 0
            ? static_cast<int>(
                  static_cast<const GumboNode*>(children.data[0])->v.text.start_pos.line)
            : 1;
    m_browser.scripts().run(gumbo_document::text(element), m_browser.page_path(), first_line);
}

}  // namespace tirov_host
