#pragma once

#include "ScriptingCore/JSObject.h"
#include "core/common/function.h"

namespace tirov {

// A callback that page script gave as a function. Made on the browser's main thread by the
// scripting object; called and released on any thread (studio workers, the HTTP client, the
// audio thread).
class js_function : public function {
public:
    explicit js_function(const PF::JSObjectPtr& func);

    // Main thread: whether the page helper can call the object, which it does as
    // f.apply(null, args): a page function can, a plain object or an array cannot.
    static bool callable(const PF::JSObjectPtr& func);

    // Main thread: calls the page function with the arguments and returns its result; what the
    // page-object handle raises reaches the caller.
    PF::variant invoke(const PF::VariantList& args) override;
    // Any thread: queues the call for the main thread, where the page function runs with the
    // arguments spread and no receiver. Never throws: once the instance is gone the call is
    // logged and dropped.
    void invoke_async(const PF::VariantList& args) override;

private:
    const PF::JSObjectPtr m_function;
};

}  // namespace tirov
