#pragma once

#include <boost/shared_ptr.hpp>

namespace PF {
namespace DOM {

// The typed wrappers over the page's DOM objects, named where only their pointers are needed
// (the browser host hands them out and makes them).
class Node;
class Element;
class Document;
class Window;

typedef boost::shared_ptr<Node> NodePtr;
typedef boost::shared_ptr<Element> ElementPtr;
typedef boost::shared_ptr<Document> DocumentPtr;
typedef boost::shared_ptr<Window> WindowPtr;

}  // namespace DOM
}  // namespace PF
