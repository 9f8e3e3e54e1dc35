#pragma once

#include <string>

#include <duktape.h>

namespace tirov_host {

class browser;

// The page's global object as a window: window and self, location.href (the page's address for
// good: setting location or location.href throws, as this browser does not navigate),
// console.log, console.error (and info, warn, debug), window.status on the status line,
// window.close(code), the timers and the document; window.onload once the page has loaded.
// Main thread only.
class window_object {
public:
    explicit window_object(browser& owner) : m_browser(owner) {}

    void install(duk_context* ctx);
    // The page has loaded: calls window.onload, when it is a function, with no argument.
    void load();

    // Native bodies.
    int console(duk_context* ctx, bool error);
    int get_status(duk_context* ctx);
    int set_status(duk_context* ctx);
    int close(duk_context* ctx);

    // NPN_Status and window.status share the line.
    void show_status(const std::string& text);

private:
    browser& m_browser;
    std::string m_status;
};

}  // namespace tirov_host
