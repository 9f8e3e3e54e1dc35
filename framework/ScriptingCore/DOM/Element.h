#pragma once

#include <string>
#include <vector>

#include "ScriptingCore/DOM/Node.h"

namespace PF {
namespace DOM {

// An element of the page's document (see Node for threads and failures). Operations that give
// an element give a null pointer where the page gives no object.
class Element : public virtual Node {
public:
    explicit Element(const JSObjectPtr& element);
    ~Element() override;

    // The element wrapper of `api` made by its browser host; null for a null handle.
    static ElementPtr create(const JSObjectPtr& api);

    virtual std::string getInnerHTML() const;
    virtual void setInnerHTML(const std::string& html) const;
    virtual int getWidth() const;
    virtual void setWidth(int width) const;
    virtual int getScrollWidth() const;
    virtual int getHeight() const;
    virtual void setHeight(int height) const;
    virtual int getScrollHeight() const;

    // The number of child nodes; 0 when the element has no "childNodes".
    virtual int getChildNodeCount() const;
    virtual ElementPtr getChildNode(int index) const;
    virtual ElementPtr getParentNode() const;

    // The property as an element made directly over its page object; null when it holds none.
    virtual ElementPtr getElement(const std::string& name) const;
    virtual ElementPtr getElement(int index) const;

    virtual std::string getStringAttribute(const std::string& name) const;
    virtual ElementPtr getElementById(const std::string& id) const;
    // The matching elements in the page's order; empty when none match.
    virtual std::vector<ElementPtr> getElementsByTagName(const std::string& tag) const;
    virtual std::vector<ElementPtr> getElementsByTagName(const std::wstring& tag) const;
};

}  // namespace DOM
}  // namespace PF
