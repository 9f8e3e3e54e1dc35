#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

#include "ScriptingCore/JSObject.h"

namespace tirov {

// The plug-in's side of a page function host: the page object that resolves callback keys.
// The page's host object has three functions, named by "js.call_function", "js.apply_function"
// and "js.release_function"; a key callback of the plug-in calls back through apply(key,
// [arguments...]) and announces its end through release(key).
//
// Made on the browser's main thread by the scripting object and shared with every key callback
// made while it is installed; the call operations run on any thread (the _async forms only
// queue the call for the main thread).
class jskey_funchost_base {
public:
    typedef boost::shared_ptr<jskey_funchost_base> ptr;

    explicit jskey_funchost_base(const PF::JSObjectPtr& host);
    virtual ~jskey_funchost_base();
    jskey_funchost_base(const jskey_funchost_base&) = delete;
    jskey_funchost_base& operator=(const jskey_funchost_base&) = delete;

    virtual PF::JSObjectPtr get_host() const;
    virtual void set_host(const PF::JSObjectPtr& host);

    // Main thread, when page script hands over a key: raises what would make the key's apply
    // or release fail (PF::script_error, PF::bad_variant_cast), so that the member call is
    // refused instead of the callback being dropped later.
    virtual void ensure_ready() = 0;

    virtual PF::variant call(const PF::VariantList& args) = 0;
    virtual void call_async(const PF::VariantList& args) = 0;
    virtual PF::variant apply(const PF::VariantList& args) = 0;
    virtual void apply_async(const PF::VariantList& args) = 0;
    virtual PF::variant release(const PF::VariantList& args) = 0;
    virtual void release_async(const PF::VariantList& args) = 0;

    // The configured names of the host's three functions, read anew on every call.
    static std::string get_call_function();
    static std::string get_apply_function();
    static std::string get_release_function();

protected:
    PF::JSObjectPtr m_host;
};

}  // namespace tirov
