#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "ScriptingCore/DOM/Window.h"
#include "support/fake_dom.h"
#include "support/fake_host.h"
#include "support/main_loop.h"

namespace {

using tirov_test::fake_dom;
using tirov_test::fake_host;
using tirov_test::fake_page_object;
using tirov_test::fake_page_object_ptr;

const char page_url[] = "https://example.test/lesson/3?speaker=ana&level=2#top";

fake_page_object_ptr page_of(const PF::DOM::NodePtr& node) {
    return node ? boost::dynamic_pointer_cast<fake_page_object>(node->getJSObject())
                : fake_page_object_ptr();
}

std::string name_of(const PF::DOM::NodePtr& node) {
    const fake_page_object_ptr page = page_of(node);
    return page ? page->name() : "(null)";
}

// A page with a list of three items and a form, its wrappers made as the browser host makes
// them, used on the host's main thread (this thread).
struct dom_wrappers : ::testing::Test {
    dom_wrappers() : host(fake_host::make(fake_host::main_loop)), dom(host->window(), page_url) {
        list = dom.add("ul", "list");
        for (const char* id : {"first", "second", "third"})
            items.push_back(dom.add("li", id, list));
        form = dom.add("form", "");
        window = PF::DOM::Window::create(host->window());
    }

    boost::shared_ptr<fake_host> host;
    fake_dom dom;
    fake_page_object_ptr list, form;
    std::vector<fake_page_object_ptr> items;
    PF::DOM::WindowPtr window;
};

TEST_F(dom_wrappers, reach_the_document_and_its_elements_from_the_window) {
    ASSERT_TRUE(window);
    EXPECT_EQ(window->getLocation(), page_url);

    const PF::DOM::DocumentPtr document = window->getDocument();
    EXPECT_EQ(page_of(document), dom.document);
    EXPECT_EQ(page_of(document->getWindow()), dom.window);
    EXPECT_EQ(page_of(document->getBody()), dom.body);

    EXPECT_EQ(page_of(document->getElementById("second")), items[1]);
    EXPECT_FALSE(document->getElementById("nowhere"));  // the page answers null

    std::vector<std::string> names;
    for (const auto& e : document->getElementsByTagName("li")) names.push_back(name_of(e));
    EXPECT_EQ(names, (std::vector<std::string>{"li#first", "li#second", "li#third"}));
    EXPECT_EQ(document->getElementsByTagName(std::wstring(L"form")).size(), 1u);
    EXPECT_TRUE(document->getElementsByTagName("table").empty());
}

TEST_F(dom_wrappers, walk_child_nodes_and_parents) {
    const PF::DOM::ElementPtr ul = window->getDocument()->getElementById("list");
    EXPECT_EQ(ul->getChildNodeCount(), 3);
    EXPECT_EQ(name_of(ul->getChildNode(2)), "li#third");
    EXPECT_FALSE(ul->getChildNode(3));
    EXPECT_EQ(page_of(ul->getChildNode(0)->getParentNode()), list);
    EXPECT_EQ(page_of(ul->getParentNode()), dom.body);
    EXPECT_FALSE(ul->getParentNode()->getParentNode());  // the body's parent is null
    EXPECT_EQ(ul->getChildNode(1)->getChildNodeCount(), 0);

    // A node the page appends comes back wrapped, and counts at once.
    const PF::DOM::ElementPtr added = window->getDocument()->createElement("li");
    EXPECT_EQ(page_of(ul->appendChild(added)), page_of(added));
    EXPECT_EQ(ul->getChildNodeCount(), 4);
    EXPECT_EQ(page_of(ul->getChildNode(3)), page_of(added));
}

TEST_F(dom_wrappers, read_and_write_element_properties_by_their_page_names) {
    const PF::DOM::ElementPtr e = window->getDocument()->getElementById("first");
    e->setWidth(640);
    e->setHeight(480);
    e->setInnerHTML("<b>Say it</b>");
    // Numbers stay numbers in the page, not text.
    EXPECT_TRUE(items[0]->GetProperty("width").is_of_type<int>());
    EXPECT_EQ(items[0]->GetProperty("width").convert_cast<int>(), 640);
    EXPECT_EQ(e->getWidth(), 640);
    EXPECT_EQ(e->getHeight(), 480);
    EXPECT_EQ(e->getInnerHTML(), "<b>Say it</b>");
    items[0]->SetProperty("scrollWidth", 700);
    items[0]->SetProperty("scrollHeight", 900.0);  // a browser may answer with a double
    EXPECT_EQ(e->getScrollWidth(), 700);
    EXPECT_EQ(e->getScrollHeight(), 900);
    EXPECT_EQ(e->getStringAttribute("id"), "first");

    e->setProperty(std::wstring(L"title"), std::string("wide"));
    e->setProperty("lang", std::string("en"));
    EXPECT_EQ(e->getProperty<std::string>("title"), "wide");
    EXPECT_EQ(e->getProperty<std::string>("lang"), "en");

    // What the page holds decides the conversion.
    items[0]->SetProperty("width", std::string("wide"));
    EXPECT_THROW(e->getWidth(), PF::bad_variant_cast);
    items[0]->SetProperty("innerHTML", PF::JSObjectPtr(form));
    EXPECT_THROW(e->getInnerHTML(), PF::bad_variant_cast);
}

TEST_F(dom_wrappers, give_null_where_the_page_gives_no_object) {
    const PF::DOM::ElementPtr e = window->getDocument()->getElementById("first");
    EXPECT_FALSE(e->getElement("missing"));
    EXPECT_FALSE(e->getNode("missing"));
    EXPECT_FALSE(e->getNode(std::wstring(L"missing")));
    EXPECT_FALSE(window->getNode(7));
    EXPECT_EQ(name_of(window->getNode(std::wstring(L"document"))), "document");
    // Something other than an object where one is read is the conversion's error.
    EXPECT_THROW(e->getElement("width"), PF::bad_variant_cast);

    // An element without child nodes has none.
    items[0]->RemoveProperty("childNodes");
    EXPECT_EQ(e->getChildNodeCount(), 0);
    EXPECT_FALSE(e->getChildNode(0));

    // A document without a body, a window without a document or a location.
    dom.document->SetProperty("body", PF::variant_detail::null());
    EXPECT_FALSE(window->getDocument()->getBody());
    dom.window->RemoveProperty("document");
    EXPECT_FALSE(window->getDocument());
    dom.window->RemoveProperty("location");
    EXPECT_THROW(window->getLocation(), PF::script_error);
}

TEST_F(dom_wrappers, call_the_windows_functions) {
    window->alert("Recording starts");
    window->alert(std::wstring(L"Grüße"));
    EXPECT_EQ(dom.alerts(), (std::vector<std::string>{"Recording starts", "Grüße"}));

    const PF::JSObjectPtr array = window->createArray();
    ASSERT_TRUE(array);
    EXPECT_EQ(array->GetProperty("length").convert_cast<int>(), 0);
    EXPECT_TRUE(window->createMap());
    // A page error passes through unchanged.
    EXPECT_THROW(window->getDocument()->appendChild(PF::DOM::NodePtr()), PF::script_error);
}

TEST_F(dom_wrappers, are_made_by_the_page_objects_host_and_never_over_nothing) {
    const PF::JSObjectPtr none;
    EXPECT_FALSE(PF::DOM::Node::create(none));
    EXPECT_FALSE(PF::DOM::Element::create(none));
    EXPECT_FALSE(PF::DOM::Document::create(none));
    EXPECT_FALSE(PF::DOM::Window::create(none));
    EXPECT_THROW(boost::make_shared<PF::DOM::Node>(none), std::invalid_argument);
    EXPECT_THROW(boost::make_shared<PF::DOM::Element>(none), std::invalid_argument);

    // Each kind of wrapper is what its maker says.
    EXPECT_TRUE(boost::dynamic_pointer_cast<PF::DOM::Document>(window->getDocument()));
    EXPECT_TRUE(boost::dynamic_pointer_cast<PF::DOM::Window>(window->getDocument()->getWindow()));
    EXPECT_FALSE(boost::dynamic_pointer_cast<PF::DOM::Element>(window->getNode("location")));

    // A page object that has outlived its host cannot be wrapped.
    const fake_page_object_ptr orphan = fake_page_object::make("orphan", fake_host::make());
    EXPECT_THROW(PF::DOM::Element::create(orphan), boost::bad_weak_ptr);
}

// A worker uses the wrappers while this thread, the browser's main thread, runs its loop: every
// page operation is carried to the main thread and answered there.
TEST_F(dom_wrappers, work_from_another_thread_through_the_main_thread) {
    std::string location, inner, third;
    int count = -1, width = -1;
    tirov_test::loop_worker worker([&] {
        location = window->getLocation();
        const PF::DOM::ElementPtr ul = window->getDocument()->getElementById("list");
        count = ul->getChildNodeCount();
        third = name_of(ul->getChildNode(2));
        ul->setWidth(320);
        width = ul->getWidth();
        ul->setInnerHTML("<li>new</li>");
        inner = ul->getInnerHTML();
    });
    ASSERT_TRUE(worker.finish(std::chrono::seconds(20)));
    EXPECT_EQ(location, page_url);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(third, "li#third");
    EXPECT_EQ(width, 320);
    EXPECT_EQ(inner, "<li>new</li>");
    // Written in the page itself, on the main thread.
    EXPECT_EQ(list->GetProperty("width").convert_cast<int>(), 320);
}

}  // namespace
