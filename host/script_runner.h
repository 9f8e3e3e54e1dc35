#pragma once

#include <string>

#include <duktape.h>

namespace tirov_host {

class browser;

// Runs page script and reports what it throws: "FILE:LINE: Error: message" on standard error.
// Every uncaught error counts against the run; with --exit-on-page-error the first ends it.
// Main thread only.
class script_runner {
public:
    explicit script_runner(browser& owner) : m_browser(owner) {}

    // Runs one script element's text (UTF-8); `first_line` is the page line the text starts on,
    // so errors name the page's own line numbers.
    void run(const std::string& source, const std::string& file_name, int first_line);
    // Calls the function below `count` arguments with `this` undefined, reporting an error;
    // leaves nothing on the stack.
    void call(duk_idx_t count, const std::string& where);
    // Prints the error at `index` as uncaught, with `where` ("in a timer", "in NPN_Invoke").
    void report_error(duk_idx_t index, const std::string& where);

    // A script that cannot be read counts as a page error.
    void report_load_failure(const std::string& path);

    int errors() const { return m_errors; }

private:
    void after_error();

    browser& m_browser;
    int m_errors = 0;
};

}  // namespace tirov_host
