/*
 * Compiles and calls page script in Duktape's protected mode and turns whatever it throws into one
 * line of error output. run and call both end in report_error, which counts the error, has
 * describe_body word it under safe_call, prints it and lets after_error decide whether the run
 * ends. All of them work on the browser's one Duktape stack, so each must leave it balanced.
 */
#include "host/script_runner.h"

#include "host/browser.h"
#include "host/string_codec.h"

namespace tirov_host {

namespace {

// [error] -> ["FILE:LINE: text"]; may run script (a thrown object's toString), hence under
// safe_call.
duk_ret_t describe_body(duk_context* ctx, void*) {
    if (duk_is_error(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "fileName");
        duk_get_prop_string(ctx, -2, "lineNumber");
        // Script can overwrite both properties, so the prefix is used only when they have the
        // expected types.
        if (duk_is_string(ctx, -2) && duk_is_number(ctx, -1)) {
            duk_push_sprintf(ctx, "%s:%ld: ", duk_get_string(ctx, -2),
                             static_cast<long>(duk_get_int(ctx, -1)));
        } else {
            duk_push_string(ctx, "");
        }
        // The stack is now error, fileName, lineNumber, prefix, so -4 is the error; the concat
        // joins prefix and message, as in "a.html:12: TypeError: x".
        duk_dup(ctx, -4);
        duk_to_string(ctx, -1);
        duk_concat(ctx, 2);
        return 1;
    }
    duk_dup(ctx, -1);
    duk_to_string(ctx, -1);
    duk_push_string(ctx, "uncaught: ");
    // duk_concat joins in stack order, so the prefix has to go below the text.
    duk_swap_top(ctx, -2);
    duk_concat(ctx, 2);
    return 1;
}

}  // namespace

void script_runner::report_error(duk_idx_t index, const std::string& where) {
    ++m_errors;
    duk_context* ctx = m_browser.js();
    duk_dup(ctx, index);
    const char* text = safe_call(ctx, describe_body, nullptr, 1, 1) ? duk_get_string(ctx, -1)
                                                                    : "an error that cannot be shown";
    duk_size_t length = text ? std::char_traits<char>::length(text) : 0;
    // The text belongs to the value on the stack, so the line is built before the pop.
    std::string line = "page error" + (where.empty() ? std::string() : " " + where) + ": " +
                       js_to_utf8(text ? text : "", length);
    duk_pop(ctx);
    m_browser.output().err_line(line);
    after_error();
}

void script_runner::report_load_failure(const std::string& path) {
    ++m_errors;
    m_browser.output().err_line("page error: cannot read script " + path);
    after_error();
}

void script_runner::after_error() {
    if (m_browser.options().exit_on_page_error)
        m_browser.end_run(
            "the page threw an uncaught error (--exit-on-page-error); ending the run");
}

// With first_line 5 the source gets four line ends in front; with 1 or less it gets none.
void script_runner::run(const std::string& source, const std::string& file_name,
                        int first_line) {
    duk_context* ctx = m_browser.js();
    duk_stack_guard guard(ctx);
    // Leading line ends make the engine count lines as the page does.
    const std::string text = std::string(first_line > 1 ? first_line - 1 : 0, '\n') +
                             utf8_to_js(source);
    duk_push_lstring(ctx, file_name.data(), file_name.size());
    // A failed compile skips the call; either failure leaves its error on top, where report_error
    // looks for it.
    if (duk_pcompile_lstring_filename(ctx, 0, text.data(), text.size()) != 0 ||
        duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS)
        report_error(-1, "");
}

void script_runner::call(duk_idx_t count, const std::string& where) {
    duk_context* ctx = m_browser.js();
    duk_push_undefined(ctx);
    // duk_pcall_method wants function, this, arguments: with count 2, f a b undefined becomes f
    // undefined a b.
    duk_insert(ctx, -(count + 1));
    if (duk_pcall_method(ctx, count) != DUK_EXEC_SUCCESS) report_error(-1, where);
    duk_pop(ctx);
}

}  // namespace tirov_host
