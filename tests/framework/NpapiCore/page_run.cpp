/*
 * Runs one page in the project's host with the linked module as its plug-in. The page is either
 * written to a temporary directory around a given body or taken from an existing file. Opening
 * happens in the constructors, and finish closes the browser and returns its result.
 */
#include "page_run.h"

#include <fstream>
#include <stdexcept>

#include "runloop/run_loop.h"
#include "support/test_files.h"

namespace bridge_test {

namespace {

tirov_host::host_options with_page(tirov_host::host_options options, const std::string& page) {
    options.page = page;
    return options;
}

}  // namespace

page_run::page_run(const std::string& body, const tirov_host::host_options& options)
    : m_dir(std::make_unique<tirov_test::temp_dir>()) {
    const std::string page = m_dir->file("page.html");
    std::ofstream html(page);
    // The plug-in element comes before the body, so scripts in the body can already find it by its
    // id.
    html << "<!DOCTYPE html>\n<html>\n<head><script src=\"" << tirov_test::source_dir()
         << "/tests/host/pages/check.js\"></script></head>\n<body>\n"
         << "<object id=\"plugin\" type=\"application/x-dunvik-tirov\"></object>\n"
         << body << "\n</body>\n</html>\n";
    // Flushes the page to disk before the browser reads it.
    html.close();
    m_browser = std::make_unique<tirov_host::browser>(
        with_page(options, page), linked_module::entry_points(), m_out, m_err, false);
    if (!m_browser->open()) throw std::runtime_error("the host did not start: " + output());
}

// The reversed parameter order tells this constructor from the one that takes a body; no temporary
// directory is made.
page_run::page_run(const tirov_host::host_options& options, const std::string& page)
    : m_browser(std::make_unique<tirov_host::browser>(
          with_page(options, page), linked_module::entry_points(), m_out, m_err, false)) {
    if (!m_browser->open()) throw std::runtime_error("the host did not start: " + output());
}

std::unique_ptr<page_run> page_run::of_file(const std::string& path,
                                            const tirov_host::host_options& options) {
    return std::unique_ptr<page_run>(new page_run(options, path));
}

page_run::~page_run() {
    // The result is lost here, so a caller that wants it must call finish itself.
    finish();
}

linked_instance& page_run::instance() const {
    if (linked_module::instances().empty()) throw std::logic_error("the page has no instance");
    return *linked_module::instances().front();
}

bool page_run::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return tirov::platform::run_loop::run_until(done, limit);
}

int page_run::finish() {
    if (m_finished) return 0;
    // Set before the call, so a finish that throws is not repeated by the destructor. Later calls
    // return 0 whatever the first one returned.
    m_finished = true;
    return m_browser->finish();
}

}  // namespace bridge_test
