#pragma once

// A page for the scripting object: a host at an address whose main-thread queue the test runs,
// page functions and function-host objects that record their calls, and the object itself.

#include <boost/chrono/duration.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <functional>
#include <string>
#include <vector>

#include "framework/ScriptingCore/render.h"
#include "plugin/page_address_source.h"
#include "plugin/tirovAPI.h"
#include "support/fake_host.h"
#include "support/fake_page_object.h"

namespace tirov_test {

using pf_test::describe;
using pf_test::ended;

// The browser host of a page at `address`; the test's thread is its main thread.
class page_host : public fake_host, public tirov::page_address_source {
public:
    static boost::shared_ptr<page_host> make(const std::string& address) {
        const boost::shared_ptr<page_host> host = boost::make_shared<page_host>();
        host->address = address;
        return host;
    }
    std::string page_address() override { return address; }

    std::string address;
};
typedef boost::shared_ptr<page_host> page_host_ptr;

// Runs the host's main-thread queue until `done` holds or `limit` has passed; whether it holds.
inline bool run_until(fake_host& host, const std::function<bool()>& done,
                      boost::chrono::milliseconds limit = boost::chrono::milliseconds(20000)) {
    const auto end = boost::chrono::steady_clock::now() + limit;
    for (;;) {
        host.run_pending();
        if (done()) return true;
        if (boost::chrono::steady_clock::now() > end) return false;
        boost::this_thread::sleep_for(boost::chrono::milliseconds(2));
    }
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

// The scripting object of a page at `address`.
inline tirovAPIPtr make_api(const PF::BrowserHostPtr& host) {
    return boost::make_shared<tirovAPI>(tirovPluginPtr(), host);
}

// A call by name as page script makes it.
inline std::string call(const tirovAPIPtr& api, const std::string& name,
                        const PF::VariantList& args = PF::VariantList()) {
    return ended([&] { return api->Invoke(name, args); });
}

}  // namespace tirov_test
