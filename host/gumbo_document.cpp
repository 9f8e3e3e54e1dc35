/*
 * Parses a page once, in the constructor, and reads its nodes through static helpers that need no
 * document object. The nodes belong to the parser's output and some of their pointers lead into
 * the page text, so none may be used once the document is destroyed.
 */
#include "host/gumbo_document.h"

#include <cctype>
#include <stdexcept>
#include <utility>

namespace tirov_host {

// Members are initialised in declaration order: m_html must stay declared before m_output, or the
// parser would read a string not yet built.
gumbo_document::gumbo_document(std::string html)
    : m_html(std::move(html)),
      m_output(gumbo_parse_with_options(&kGumboDefaultOptions, m_html.data(), m_html.size())) {
    if (!m_output) throw std::runtime_error("cannot parse the page");
}

gumbo_document::~gumbo_document() { gumbo_destroy_output(&kGumboDefaultOptions, m_output); }

const char* gumbo_document::attribute(const GumboNode* element, const char* name) {
    if (element->type != GUMBO_NODE_ELEMENT) return nullptr;
    const GumboAttribute* found = gumbo_get_attribute(&element->v.element.attributes, name);
    return found ? found->value : nullptr;
}

// Needs an element node, unlike attribute, which checks. Text inside child elements is left out:
// "a<b>c</b>d" gives "ad".
std::string gumbo_document::text(const GumboNode* element) {
    std::string joined;
    const GumboVector& children = element->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_CDATA ||
            child->type == GUMBO_NODE_WHITESPACE)
            joined += child->v.text.text;
    }
    return joined;
}

std::string gumbo_document::tag_name(const GumboNode* element) {
    if (element->v.element.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(element->v.element.tag);
    // An unknown tag: its name from the source text.
    GumboStringPiece piece = element->v.element.original_tag;
    // Narrows the local copy from the whole tag, such as <My-Tag x="1">, to My-Tag.
    gumbo_tag_from_original_text(&piece);
    std::string name(piece.data, piece.length);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace tirov_host
