#pragma once

#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <exception>

#include "plugin/jskey_funchost_base.h"

namespace tirov {

// The simple function host: the host object's three functions are read once and then called
// by themselves, without the host object as receiver. All three must be functions (objects with
// a callable `apply`).
//
// It fetches them when it is made, on the thread that installs it (the browser's main thread),
// so a key callback on the audio thread never waits for the main thread. An operation on that
// thread fetches again while they are missing; on any other thread it raises what the last
// fetch raised instead of fetching. Errors: PF::script_error "jskey_funchost_simple host empty",
// "jskey_funchost_simple get m_call_function failed" (apply, release likewise), and
// PF::bad_variant_cast for a property that is not an object; raised before anything is queued.
class jskey_funchost_simple : public jskey_funchost_base {
public:
    explicit jskey_funchost_simple(const PF::JSObjectPtr& host);

    // Replaces the host object; its functions are fetched again by the next operation.
    void set_host(const PF::JSObjectPtr& host) override;

    // Fetches the functions while they are missing (on the installing thread).
    void ensure_ready() override;

    PF::variant call(const PF::VariantList& args) override;
    void call_async(const PF::VariantList& args) override;
    PF::variant apply(const PF::VariantList& args) override;
    void apply_async(const PF::VariantList& args) override;
    PF::variant release(const PF::VariantList& args) override;
    void release_async(const PF::VariantList& args) override;

private:
    void ensure_initialized();
    // One of the three functions, once they are fetched. The reference is read after the lock
    // is released: the functions change only in set_host, which only the constructor calls.
    const PF::JSObjectPtr& fetched(const PF::JSObjectPtr& function);
    // Reads the three functions; caller holds m_mutex.
    void fetch();

    PF::JSObjectPtr m_call_function;
    PF::JSObjectPtr m_apply_function;
    PF::JSObjectPtr m_release_function;
    boost::mutex m_mutex;  // the host object, the three functions and the marks below
    bool m_initialized = false;
    const boost::thread::id m_home_thread;  // the thread that installed it
    std::exception_ptr m_fetch_failure;     // what the last fetch raised
};

}  // namespace tirov
