#pragma once

// A page for the scripting object: a host whose window has an address, page functions and
// function-host objects that record their calls, and the object itself.

#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "framework/ScriptingCore/render.h"
#include "plugin/tirovAPI.h"
#include "support/fake_host.h"
#include "support/fake_page_object.h"
#include "support/main_loop.h"

namespace tirov_test {

using pf_test::describe;
using pf_test::ended;

typedef fake_host::road road;

// Gives the page's window the location `address`.
inline void set_address(fake_host& host, const std::string& address) {
    const fake_page_object_ptr location =
        fake_page_object::make("location", host.shared_from_this());
    location->set("href", address);
    host.window()->SetProperty("location", PF::JSObjectPtr(location));
}

// The browser host of a page at `address`; the test's thread is its main thread. On the held
// road calls for the main thread wait until the test runs them, on the main-loop road they go
// through the main-thread queue to the GLib main loop.
inline fake_host_ptr make_page(const std::string& address, road calls = fake_host::held) {
    const fake_host_ptr host = fake_host::make(calls);
    set_address(*host, address);
    return host;
}

// Runs the page (the GLib main loop, and the calls held for the main thread) until `done` holds
// or `limit` has passed; whether it holds.
inline bool run_until(fake_host& host, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return run_loop_until(
        [&] {
            host.run_pending();
            return done();
        },
        limit);
}

// Runs f on a thread of its own, as a worker calls, and waits for it; what f throws is caught
// and described.
inline std::string on_worker(const std::function<void()>& f) {
    std::string outcome = "nothing";
    boost::thread worker([&] {
        outcome = ended([&] {
            f();
            return PF::variant();
        });
    });
    worker.join();
    return outcome;
}

// The calls a page object received, each as "<method>(<arguments>)".
inline std::vector<std::string> calls_of(const fake_page_object& object) {
    std::vector<std::string> out;
    for (const auto& c : object.calls()) out.push_back(c.method + pf_test::render(c.args));
    return out;
}

// A page's function host: an object with the three functions under the configured names.
struct page_funchost {
    fake_page_object_ptr object, call, apply, release;

    explicit page_funchost(const PF::BrowserHostPtr& host,
                           const std::string& call_name = "call_function",
                           const std::string& apply_name = "apply_function",
                           const std::string& release_name = "release_function")
        : object(fake_page_object::make("host", host)),
          call(fake_page_object::make("call", host)),
          apply(fake_page_object::make("apply", host)),
          release(fake_page_object::make("release", host)) {
        object->set(call_name, call);
        object->set(apply_name, apply);
        object->set(release_name, release);
    }
};

// The scripting object of the host's page.
inline tirovAPIPtr make_api(const PF::BrowserHostPtr& host) {
    return boost::make_shared<tirovAPI>(tirovPluginPtr(), host);
}

// A call by name as page script makes it.
inline std::string call(const tirovAPIPtr& api, const std::string& name,
                        const PF::VariantList& args = PF::VariantList()) {
    return ended([&] { return api->Invoke(name, args); });
}

}  // namespace tirov_test
