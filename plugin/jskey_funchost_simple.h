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
// Off the installing thread with nothing fetched yet (the host object was just replaced):
// PF::script_error "jskey_funchost_simple functions not fetched".
//
// A fetch reads page properties, so page code runs in it and may call this host again (a keyed
// member fetches too) or replace it: the fetch runs without the lock, and its result is
// published under it unless the host object was replaced meanwhile. Operations call the
// functions through strong references taken under the lock.
class jskey_funchost_simple : public jskey_funchost_base {
public:
    explicit jskey_funchost_simple(const PF::JSObjectPtr& host);

    PF::JSObjectPtr get_host() const override;
    // Replaces the host object; its functions are fetched again by the next operation on the
    // installing thread.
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
    struct functions {
        PF::JSObjectPtr call;
        PF::JSObjectPtr apply;
        PF::JSObjectPtr release;
    };
    // The three functions, fetched first while they are missing. Never called with m_mutex held.
    functions ensure_initialized();
    // Reads the three functions of `host`: page code.
    static functions fetch(const PF::JSObjectPtr& host);

    // m_host, m_functions and the marks below; never held while page code runs.
    mutable boost::mutex m_mutex;
    functions m_functions;
    bool m_initialized = false;
    const boost::thread::id m_home_thread;  // the thread that installed it
    std::exception_ptr m_fetch_failure;     // what the last fetch raised
};

}  // namespace tirov
