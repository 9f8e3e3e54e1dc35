/*
 * Builds a small page for the tests: window, location, document and body are fake page objects
 * joined through their properties, and lambdas in on_invoke answer the page's method calls.
 * Elements come from element(), which also lists them in m_elements. The document's lookups walk
 * that list rather than the tree, so results come in the order of making. append() ties a child to
 * its parent in both directions. The objects hold one another strongly, so the destructor has to
 * empty them before they can go.
 */
#include "support/fake_dom.h"

namespace tirov_test {

namespace {

// The first argument as text.
std::string text(const PF::VariantList& args) {
    return args.at(0).convert_cast<std::string>();
}

// A page's answer to a method it does not have.
PF::variant no_method(const std::string& object, const std::string& method) {
    throw PF::script_error(object + "." + method + " is not a function");
}

}  // namespace

// The window is set up before the other page objects because host() asks it for the host, and
// making the body already adds to m_elements. Both depend on the order of declaration in the
// class, not on the order of this list.
fake_dom::fake_dom(const fake_page_object_ptr& window_object, const std::string& url)
    : window(window_object),
      location(fake_page_object::make("location", host())),
      document(fake_page_object::make("document", host())),
      body(element("body", "")) {
    location->set("href", url);
    window->set("location", PF::JSObjectPtr(location));
    window->set("document", PF::JSObjectPtr(document));
    document->set("window", PF::JSObjectPtr(window));
    document->set("body", PF::JSObjectPtr(body));
    // The body has a parentNode from the start, a null one, while an element from createElement
    // has none until it is appended.
    body->set("parentNode", PF::variant_detail::null());

    // The objects hold one another by shared pointers, as page objects do; the page's methods
    // reach the page through this object, which outlives them (see the destructor).
    window->on_invoke = [this](const std::string& method, const PF::VariantList& args) {
        if (method == "alert") {
            m_alerts.push_back(text(args));
            return PF::variant();
        }
        // The arguments are not used: the new array is empty with a "length" of 0.
        if (method == "Array") return PF::variant(PF::JSObjectPtr(array("[]", {})));
        if (method == "Object")
            return PF::variant(PF::JSObjectPtr(fake_page_object::make("{}", host())));
        return no_method("window", method);
    };
    document->on_invoke = [this](const std::string& method, const PF::VariantList& args) {
        if (method == "getElementById") return find_by_id(text(args));
        if (method == "getElementsByTagName") return PF::variant(find_by_tag(text(args)));
        if (method == "createElement") return PF::variant(PF::JSObjectPtr(element(text(args), "")));
        return no_method("document", method);
    };
}

// The lambdas go first, since they hold a bare pointer to this object and a page object kept by
// someone else may live longer. The location needs no emptying: it was given only its address as
// text.
fake_dom::~fake_dom() {
    // Break the page's cycles (window and document, parents and children) so that every object
    // goes with the test.
    window->on_invoke = nullptr;
    document->on_invoke = nullptr;
    window->properties.clear();
    document->properties.clear();
    // The body is in this list too, because element() made it.
    for (const fake_page_object_ptr& e : m_elements) {
        e->on_invoke = nullptr;
        e->properties.clear();
    }
}

PF::BrowserHostPtr fake_dom::host() const {
    return window->getHost();
}

// Differs from fake_page_object::array in giving the array the page's host, so its operations
// called off the main thread are carried there like those of the other page objects.
fake_page_object_ptr fake_dom::array(const std::string& name,
                                     const PF::VariantList& elements) const {
    const fake_page_object_ptr a = fake_page_object::make(name, host());
    a->set("length", static_cast<int>(elements.size()));
    a->elements = elements;
    return a;
}

// Makes an element without a parent; add() or the page's appendChild places it. The object's name
// is for messages: tag "div" with id "a" gives "div#a", and with an empty id just "div".
fake_page_object_ptr fake_dom::element(const std::string& tag, const std::string& id) {
    const fake_page_object_ptr e =
        fake_page_object::make(tag + (id.empty() ? "" : "#" + id), host());
    // set() adds without looking for the name, which is fine on a new object where each name comes
    // once.
    e->set("tagName", tag);
    e->set("id", id);
    e->set("innerHTML", std::string());
    e->set("width", 0);
    e->set("height", 0);
    e->set("scrollWidth", 0);
    e->set("scrollHeight", 0);
    e->set("childNodes", PF::JSObjectPtr(array(tag + ".childNodes", {})));
    // A bare pointer, because a shared one inside the element's own on_invoke would make the
    // element hold itself.
    fake_page_object* const self = e.get();
    e->on_invoke = [this, self](const std::string& method, const PF::VariantList& args) {
        // A name the element has no property for gives an empty variant, not an error.
        if (method == "getAttribute") return self->GetProperty(text(args));
        if (method == "appendChild") {
            const PF::JSObjectPtr child = args.at(0).convert_cast<PF::JSObjectPtr>();
            append(self, child);
            return PF::variant(child);
        }
        return no_method(self->name(), method);
    };
    // The list keeps elements that were never appended alive as well, until the destructor.
    m_elements.push_back(e);
    return e;
}

// Takes the parent as a bare pointer so that the on_invoke lambda can pass its own element. The
// parent must already be held by a shared pointer, since shared_from_this() is called on it below.
void fake_dom::append(fake_page_object* parent, const PF::JSObjectPtr& child) {
    const auto children = boost::dynamic_pointer_cast<fake_page_object>(
        parent->GetProperty("childNodes").convert_cast<PF::JSObjectPtr>());
    children->elements.push_back(child);
    // SetProperty replaces the old count, from 0 to 1 for the first child. set() would add a
    // second "length" behind the first, and readers would go on getting the first.
    children->SetProperty("length", static_cast<int>(children->elements.size()));
    // A child of another kind still enters the list, but gets no parentNode.
    if (const auto page_child = boost::dynamic_pointer_cast<fake_page_object>(child))
        page_child->SetProperty("parentNode", parent->shared_from_this());
}

fake_page_object_ptr fake_dom::add(const std::string& tag, const std::string& id,
                                   fake_page_object_ptr parent) {
    const fake_page_object_ptr e = element(tag, id);
    append(parent ? parent.get() : body.get(), e);
    return e;
}

// Gives the element made first when several share the id, and null when none has it. An empty id
// finds nothing, although elements made without an id store an empty text.
PF::variant fake_dom::find_by_id(const std::string& id) const {
    for (const fake_page_object_ptr& e : m_elements) {
        if (!id.empty() && e->GetProperty("id").convert_cast<std::string>() == id)
            return PF::JSObjectPtr(e);
    }
    return PF::variant_detail::null();
}

// The array is a snapshot: elements added later do not appear in it. Tags are compared exactly, so
// one made as "div" is not found as "DIV".
PF::JSObjectPtr fake_dom::find_by_tag(const std::string& tag) const {
    PF::VariantList found;
    for (const fake_page_object_ptr& e : m_elements) {
        // Only elements in the document: those below the body.
        if (e != body && e->GetProperty("tagName").convert_cast<std::string>() == tag &&
            !e->GetProperty("parentNode").empty())
            found.push_back(PF::JSObjectPtr(e));
    }
    return array(tag + "[]", found);
}

}  // namespace tirov_test
