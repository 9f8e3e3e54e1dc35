#pragma once

#include "plugin/jskey_funchost_base.h"

namespace tirov {

// The plain function host: each operation calls the host object's member of the configured
// name, with the host object as receiver. Over an empty host object (the page installed null)
// every operation raises PF::script_error "jskey_funchost host empty"; ensure_ready also
// raises "jskey_funchost get <name> failed" when the apply or release member is no function.
//
// No lock: the host object does not change once installed. ensure_ready runs page code (each
// HasMethod reads a property), which may replace this function host and so drop the installer's
// reference: the caller holds its own, and the host object is held here for the whole check.
class jskey_funchost : public jskey_funchost_base {
public:
    explicit jskey_funchost(const PF::JSObjectPtr& host);

    void ensure_ready() override;

    PF::variant call(const PF::VariantList& args) override;
    void call_async(const PF::VariantList& args) override;
    PF::variant apply(const PF::VariantList& args) override;
    void apply_async(const PF::VariantList& args) override;
    PF::variant release(const PF::VariantList& args) override;
    void release_async(const PF::VariantList& args) override;

private:
    // The host object as a strong reference, for the caller to hold through its page call;
    // PF::script_error over an empty one.
    PF::JSObjectPtr host() const;
};

}  // namespace tirov
