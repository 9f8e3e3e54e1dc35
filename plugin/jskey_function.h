#pragma once

#include <string>

#include "core/common/function.h"
#include "plugin/jskey_funchost_base.h"

namespace tirov {

// A callback that page script gave as a key: calls back through the function host that was
// installed when it was made, as apply(key, [arguments...]), and announces its end through
// release(key) once, from the thread that drops its last reference. Made on the browser's main
// thread; called and released on any thread.
class jskey_function : public function {
public:
    jskey_function(const jskey_funchost_base::ptr& funchost, const std::string& key);
    // Queues release(key); never throws (a failure is logged).
    ~jskey_function() override;

    // The host's apply function's result; what the host raises reaches the caller.
    PF::variant invoke(const PF::VariantList& args) override;
    // Queues the apply call for the main thread. Never throws: a failure (the instance gone,
    // a simple host without its functions) is logged and the call dropped.
    void invoke_async(const PF::VariantList& args) override;

private:
    PF::VariantList apply_arguments(const PF::VariantList& args) const;

    const jskey_funchost_base::ptr m_funchost;
    const std::string m_key;
};

}  // namespace tirov
