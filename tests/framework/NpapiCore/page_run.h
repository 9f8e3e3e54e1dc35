#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "host/browser.h"
#include "linked_module.h"
#include "support/temp_dir.h"

namespace bridge_test {

// One run of the project's host with the linked module, in this process and on this thread
// (the browser's main thread): a page of the test's own with one plug-in element, whose
// instance the test then works with. finish() destroys the instance, shuts the module down
// and answers the host's exit status: 0 when the page closed with 0 and the module broke no rule
// of the interface, leaked no object and no memory.
class page_run {
public:
    // `body`: the page's body after the plug-in element <object id="plugin">, which comes
    // first (its instance is made once the page's scripts have run, before window.onload);
    // check.js of the host's page tests is loaded in the head.
    explicit page_run(const std::string& body = std::string(),
                      const tirov_host::host_options& options = tirov_host::host_options());
    // A page file as it is, instead.
    static std::unique_ptr<page_run> of_file(
        const std::string& path,
        const tirov_host::host_options& options = tirov_host::host_options());
    ~page_run();
    page_run(const page_run&) = delete;
    page_run& operator=(const page_run&) = delete;

    // The page's one instance (the first).
    linked_instance& instance() const;
    // The host's table as the module got it.
    const NPNetscapeFuncs& browser() const { return linked_module::browser_table(); }

    // Runs the main loop until `done` holds or `limit` passes; `done`'s last answer.
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
    // Runs the main loop until the page closes itself.
    void run_page() { m_browser->run_page(); }
    int finish();
    // The script exception the module set since the last one taken, as the browser holds it
    // for the page; false when it set none.
    bool take_exception(std::string* message) { return m_browser->take_pending_exception(message); }
    // Everything the host printed.
    std::string output() const { return m_out.str() + m_err.str(); }

private:
    page_run(const tirov_host::host_options& options, const std::string& page);
    std::unique_ptr<tirov_test::temp_dir> m_dir;
    std::ostringstream m_out;
    std::ostringstream m_err;
    std::unique_ptr<tirov_host::browser> m_browser;
    bool m_finished = false;
};

}  // namespace bridge_test
