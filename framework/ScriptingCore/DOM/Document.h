#pragma once

#include <string>

#include "ScriptingCore/DOM/Element.h"

namespace PF {
namespace DOM {

// The page's document (see Node for threads and failures).
class Document : public virtual Element {
public:
    explicit Document(const JSObjectPtr& element);
    ~Document() override;

    // The document wrapper of `api` made by its browser host; null for a null handle.
    static DocumentPtr create(const JSObjectPtr& api);

    virtual WindowPtr getWindow() const;
    virtual ElementPtr getBody() const;
    virtual ElementPtr createElement(const std::string& tag) const;
};

}  // namespace DOM
}  // namespace PF
