#pragma once

#include <string>

#include "ScriptingCore/DOM/Document.h"
#include "ScriptingCore/DOM/Node.h"

namespace PF {
namespace DOM {

// The page's window (see Node for threads and failures).
class Window : public virtual Node {
public:
    explicit Window(const JSObjectPtr& element);
    ~Window() override;

    // The window wrapper of `api` made by its browser host; null for a null handle.
    static WindowPtr create(const JSObjectPtr& api);

    virtual DocumentPtr getDocument() const;
    virtual void alert(const std::string& text) const;
    virtual void alert(const std::wstring& text) const;
    // A new, empty page array and page object.
    virtual JSObjectPtr createArray() const;
    virtual JSObjectPtr createMap() const;
    // The page's address exactly as its location's "href" holds it. script_error when the
    // window has no location.
    virtual std::string getLocation() const;
};

}  // namespace DOM
}  // namespace PF
