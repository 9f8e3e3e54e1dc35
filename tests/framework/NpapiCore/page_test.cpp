/*
 * Runs the plug-in's bridge against the project's host by loading whole test pages. Each test
 * takes one page through the four readings of the browser boundary, and run_page turns a reading
 * into host options, runs the page and finishes the host. The API factory belongs to the linked
 * module, not to a run, so it is set before the page is made and cleared after finish().
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge_api.h"
#include "page_run.h"
#include "support/test_files.h"

namespace bridge_test {
namespace {

std::string page_path(const std::string& name) {
    return tirov_test::source_dir() + "/tests/framework/NpapiCore/pages/" + name;
}

// The readings of the browser boundary the host can play.
struct reading {
    const char* name;
    bool numbers_as_double;
    bool methods_first;
    bool webkit_rules;  // a refused call throws WebKit's generic error (numbers as Double)
};
const reading readings[] = {
    {"Int32 numbers, properties first", false, false, false},
    {"Double numbers", true, false, false},
    {"methods first", false, true, false},
    {"WebKit's rules", true, false, true},
};

void run_page(const std::string& page, const reading& r) {
    linked_module::set_api_factory(
        [](const PF::Npapi::NpapiBrowserHostPtr&) { return PF::JSAPIPtr(bridge_api::make()); });
    tirov_host::host_options options;
    options.numbers_as_double = r.numbers_as_double;
    options.methods_first = r.methods_first;
    options.webkit_rules = r.webkit_rules;
    // The flag decides, not the reading's name, so the run with WebKit's rules gets the query too.
    if (r.numbers_as_double) options.url = "http://pages.test/" + page + "?double";
    const auto run = page_run::of_file(page_path(page), options);
    run->run_page();
    const int status = run->finish();
    const std::string output = run->output();
    linked_module::set_api_factory(nullptr);
    EXPECT_EQ(status, 0) << page << ", " << r.name << ":\n" << output;
    // Status 0 does not show that the page got through its checks, so its closing text is required
    // as well.
    EXPECT_NE(output.find("all checks passed"), std::string::npos) << output;
}

TEST(bridge_pages, page_script_calls_a_scriptable_object) {
    for (const reading& r : readings) run_page("members.html", r);
}

TEST(bridge_pages, page_script_receives_callbacks_and_events) {
    for (const reading& r : readings) run_page("callbacks.html", r);
}

}  // namespace
}  // namespace bridge_test
