#pragma once

#include <string>
#include <vector>

#include "support/fake_page_object.h"

namespace tirov_test {

// A page's document made of fake page objects and hung on a window: the window's "location"
// (its "href" the page's address) and "document", the document's "window" and "body", and
// elements below the body, each with "id", "tagName", "innerHTML", "width", "height",
// "scrollWidth", "scrollHeight", "childNodes" (a page array) and "parentNode".
//
// The page answers the calls a DOM needs: the document getElementById, getElementsByTagName and
// createElement; every element getAttribute (its property of that name) and appendChild; the
// window alert (kept in alerts()), Array and Object (new page objects). The objects share the
// window's host, so they are used on that host's main thread (off it they carry themselves
// there).
class fake_dom {
    // First: the elements are made while the members below are set up.
    std::vector<fake_page_object_ptr> m_elements;  // in the order they were made
    std::vector<std::string> m_alerts;

public:
    fake_dom(const fake_page_object_ptr& window, const std::string& url);
    ~fake_dom();
    fake_dom(const fake_dom&) = delete;
    fake_dom& operator=(const fake_dom&) = delete;

    // A new element of the tag below `parent` (the body when null); an empty id gives none.
    fake_page_object_ptr add(const std::string& tag, const std::string& id,
                             fake_page_object_ptr parent = fake_page_object_ptr());

    std::vector<std::string> alerts() const { return m_alerts; }

    const fake_page_object_ptr window;
    const fake_page_object_ptr location;
    const fake_page_object_ptr document;
    const fake_page_object_ptr body;

private:
    fake_page_object_ptr element(const std::string& tag, const std::string& id);
    void append(fake_page_object* parent, const PF::JSObjectPtr& child);
    PF::variant find_by_id(const std::string& id) const;
    PF::JSObjectPtr find_by_tag(const std::string& tag) const;

    PF::BrowserHostPtr host() const;
    // A page array of the elements, on the page's host.
    fake_page_object_ptr array(const std::string& name, const PF::VariantList& elements) const;
};

}  // namespace tirov_test
