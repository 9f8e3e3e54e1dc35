/*
 * Gives page script its `document` and element objects, backed by the parsed Gumbo tree. The C
 * functions installed here hold no state: each goes through browser::current() to that browser's
 * document_object, whose searches walk the tree afresh and hand matches to push_element. That
 * chooses between a plug-in's scriptable object and a plain element object. Plain objects are
 * built on first request and kept in the engine stash, with m_element_keys mapping each node to
 * its stash key.
 */
#include "host/document_object.h"

#include <cctype>
#include <cstring>

#include "host/browser.h"
#include "host/engine_stash.h"
#include "host/gumbo_document.h"
#include "host/string_codec.h"

namespace tirov_host {

namespace {

// The leading 0xFF byte makes this a hidden symbol in Duktape, so ordinary property access from
// page script does not reach the node pointer.
const char* const node_key = "\xFF" "node";

document_object& document() { return browser::current().document(); }

duk_ret_t by_id(duk_context* ctx) { return document().get_element_by_id(ctx); }
duk_ret_t by_tag_name(duk_context* ctx) { return document().get_elements_by_tag_name(ctx); }
duk_ret_t get_attribute_native(duk_context* ctx) { return document().get_attribute(ctx); }

void collect(const GumboNode* node, std::vector<const GumboNode*>& elements) {
    // Only these two node types keep their data in v.element; for text or document nodes it is the
    // wrong union member. A root of another type yields an empty list.
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
    elements.push_back(node);
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        collect(static_cast<const GumboNode*>(children.data[i]), elements);
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The string argument at `index`, as UTF-8 (empty when it is no string).
std::string string_argument(duk_context* ctx, duk_idx_t index) {
    duk_size_t length = 0;
    // Testing the type instead of coercing keeps a page object's toString from running, and
    // perhaps throwing, here.
    const char* text = duk_is_string(ctx, index) ? duk_get_lstring(ctx, index, &length) : nullptr;
    return text ? js_to_utf8(text, length) : std::string();
}

}  // namespace

std::vector<const GumboNode*> page_elements(const GumboNode* root) {
    std::vector<const GumboNode*> elements;
    collect(root, elements);
    return elements;
}

void document_object::install(duk_context* ctx) {
    duk_push_object(ctx);
    duk_push_string(ctx, m_browser.page_url().c_str());
    duk_put_prop_string(ctx, -2, "URL");
    duk_push_c_function(ctx, by_id, 1);
    duk_put_prop_string(ctx, -2, "getElementById");
    duk_push_c_function(ctx, by_tag_name, 1);
    duk_put_prop_string(ctx, -2, "getElementsByTagName");
    duk_put_prop_string(ctx, -2, "document");
}

void document_object::push_element_object(const GumboNode* element) {
    duk_context* ctx = m_browser.js();
    const auto found = m_element_keys.find(element);
    if (found != m_element_keys.end()) {
        stash_get(ctx, stash_area::elements, found->second);
        return;
    }
    duk_push_object(ctx);
    duk_push_string(ctx, upper(gumbo_document::tag_name(element)).c_str());
    duk_put_prop_string(ctx, -2, "tagName");
    const char* id = gumbo_document::attribute(element, "id");
    const std::string js_id = utf8_to_js(id ? id : "");
    duk_push_lstring(ctx, js_id.data(), js_id.size());
    duk_put_prop_string(ctx, -2, "id");
    duk_push_c_function(ctx, get_attribute_native, 1);
    duk_put_prop_string(ctx, -2, "getAttribute");
    // A bare pointer into the tree, so the tree has to outlive script's use of this object.
    duk_push_pointer(ctx, const_cast<GumboNode*>(element));
    duk_put_prop_string(ctx, -2, node_key);
    // Keys start at 1 and entries are not erased, so none is reused: with two elements known, the
    // next gets 3.
    const auto key = static_cast<uint32_t>(m_element_keys.size() + 1);
    m_element_keys[element] = key;
    // stash_put pops what it stores; the duplicate leaves the object on the stack for the caller.
    duk_dup_top(ctx);
    stash_put(ctx, stash_area::elements, key);
}

void document_object::push_element(const GumboNode* element) {
    plugin_instance* instance = m_browser.instances().for_element(element);
    // An instance that is going has left the page already: its element is a plain one.
    if (instance && instance->current() == plugin_instance::state::live && !instance->going()) {
        m_browser.push_scriptable(*instance);
        // Undefined means no scriptable object was given; it is popped so the plain object takes
        // its place and exactly one value is pushed.
        if (!duk_is_undefined(m_browser.js(), -1)) return;
        duk_pop(m_browser.js());
    }
    push_element_object(element);
}

int document_object::get_element_by_id(duk_context* ctx) {
    const std::string wanted = string_argument(ctx, 0);
    for (const GumboNode* element : page_elements(m_page.root())) {
        const char* id = gumbo_document::attribute(element, "id");
        // When ids repeat, the first element in document order wins.
        if (id && wanted == id) {
            push_element(element);
            return 1;
        }
    }
    duk_push_null(ctx);
    return 1;
}

int document_object::get_elements_by_tag_name(duk_context* ctx) {
    std::string wanted = string_argument(ctx, 0);
    for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    duk_push_array(ctx);
    duk_uarridx_t index = 0;
    for (const GumboNode* element : page_elements(m_page.root())) {
        if (wanted != "*" && gumbo_document::tag_name(element) != wanted) continue;
        push_element(element);
        // The index advances only on a match, so the array has no gaps.
        duk_put_prop_index(ctx, -2, index++);
    }
    return 1;
}

int document_object::get_attribute(duk_context* ctx) {
    std::string name = string_argument(ctx, 0);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    duk_push_this(ctx);
    duk_get_prop_string(ctx, -1, node_key);
    // Null when `this` has no hidden pointer, so getAttribute borrowed by another object answers
    // null, as for a missing attribute.
    const auto* element = static_cast<const GumboNode*>(duk_get_pointer(ctx, -1));
    const char* value = element ? gumbo_document::attribute(element, name.c_str()) : nullptr;
    if (!value) {
        duk_push_null(ctx);
        return 1;
    }
    const std::string js_value = utf8_to_js(value);
    duk_push_lstring(ctx, js_value.data(), js_value.size());
    return 1;
}

}  // namespace tirov_host
