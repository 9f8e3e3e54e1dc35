#pragma once

#include <boost/shared_ptr.hpp>

#include "ScriptingCore/variant.h"

namespace tirov {

// A callback into page script. The audio strategies, the studio's workers and the HTTP client
// call invoke_async from their own threads, often with a buffer's mutex held: it only queues
// the call for the browser's main thread, never waits and never calls back into the caller.
// An empty ptr means there is no callback; callers skip it.
class function {
public:
    typedef boost::shared_ptr<function> ptr;

    virtual ~function() {}
    virtual PF::variant invoke(const PF::VariantList& args) = 0;
    virtual void invoke_async(const PF::VariantList& args) = 0;
};

}  // namespace tirov
