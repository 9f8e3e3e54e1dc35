#pragma once

#include <pthread.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "host/breach_reporter.h"
#include "host/call_trace.h"
#include "host/duktape_context.h"
#include "host/glib_loop.h"
#include "host/host_options.h"
#include "host/identifier_table.h"
#include "host/instance_table.h"
#include "host/memory_table.h"
#include "host/module_library.h"
#include "host/object_registry.h"
#include "host/page_access.h"
#include "host/page_objects.h"
#include "host/page_timers.h"
#include "host/plugin_proxies.h"
#include "host/plugin_timers.h"
#include "host/script_runner.h"
#include "host/status_line.h"
#include "host/stream_table.h"
#include "host/test_hooks.h"
#include "host/value_bridge.h"
#include "host/window_object.h"

namespace tirov_host {

class document_object;
class gumbo_document;

// One run of the host: a module, a page, its instances and everything that checks the boundary
// between them. run() loads the module and the page, runs the page until it closes itself,
// destroys the instances, shuts the module down and unloads it, reports leaks and answers the
// exit status.
// The three steps are open(), run_page() and finish(); a test that links the module's libraries
// takes them one by one and works with its instances on the main thread in between.
//
// The interface's C entries (the browser's function table, the engine's native functions, GLib
// callbacks) carry no context of their own: they reach the one running browser through
// current(). At most one browser exists at a time.
// Main thread only, except where a member says otherwise.
class browser {
public:
    browser(const host_options& options, std::ostream& out, std::ostream& err, bool terminal);
    // With a module linked into this program in place of options.module_path.
    browser(const host_options& options, const module_entry_points& linked, std::ostream& out,
            std::ostream& err, bool terminal);
    ~browser();
    browser(const browser&) = delete;
    browser& operator=(const browser&) = delete;

    // The exit status: see host_options::usage().
    int run();
    // Loads and starts the module, then loads the page: its scripts run and its instances are
    // made. False when the module could not be started (finish() then only answers 3).
    bool open();
    // Runs the main loop until the page closes itself, the run ends otherwise (--time-limit,
    // --exit-on-page-error), at once when it already has or when the page could not be loaded.
    void run_page();
    // Destroys the instances, shuts the module down and unloads it, reports leaks; answers the
    // exit status. Once: a second call only answers the status.
    int finish();

    static browser& current();

    const host_options& options() const { return m_options; }
    status_line& output() { return m_output; }
    call_trace& trace() { return m_trace; }
    breach_reporter& breaches() { return m_breaches; }
    identifier_table& ids() { return m_ids; }
    memory_table& memory() { return m_memory; }
    object_registry& objects() { return m_objects; }
    duk_context* js() const { return m_js.get(); }
    page_objects& pages() { return m_pages; }
    plugin_proxies& proxies() { return m_proxies; }
    value_bridge& values() { return m_values; }
    script_runner& scripts() { return m_scripts; }
    page_access& access() { return m_access; }
    page_timers& timers() { return m_page_timers; }
    plugin_timers& module_timers() { return m_plugin_timers; }
    instance_table& instances() { return m_instances; }
    document_object& document() { return *m_document_object; }
    window_object& window() { return m_window; }
    stream_table& streams() { return *m_streams; }
    test_hooks& hooks() { return m_hooks; }
    const NPPluginFuncs& plugin_funcs() const { return m_plugin_funcs; }

    // Any thread.
    bool on_main_thread() const { return pthread_equal(pthread_self(), m_main_thread) != 0; }

    const std::string& page_url() const { return m_page_url; }
    const std::string& page_path() const { return m_options.page; }
    // Ends the run with `code` once the script or callback running now returns.
    void close(int code);
    // Ends the run as close(0) does, without the page asking: prints "tirov_host: <reason>".
    // Nothing once the run has ended.
    void end_run(const std::string& reason);
    bool closed() const { return m_closed; }

    // NPN_SetException during a call into the module: thrown into page script when the call
    // returns.
    void set_pending_exception(const std::string& message);
    bool take_pending_exception(std::string* message);

    // NPP_New for a plug-in element of the page, its drawing area with the CoreGraphics model,
    // NPP_SetWindow and the first paint.
    void create_instance(const GumboNode* element, const std::string& mime_type);
    // NPN_InvalidateRect and its kin: `area` of the instance (null: all of it) is repainted
    // from the main loop, one draw request for everything invalidated until then. Nothing for
    // an instance without a drawing area.
    void invalidate(plugin_instance& instance, const NPRect* area);
    // The element's scriptable object as a script value (its proxy), asked for once.
    void push_scriptable(plugin_instance& instance);
    // After NPP_Destroy: the instance's objects are invalidated and the host's references go.
    void invalidate_instance(plugin_instance& instance);
    // The element leaves the page (tirovHost.destroy): the instance is destroyed now or, while
    // a call into it is on the stack (instance_call), when the outermost one returns; with
    // --destroy-during-calls always now. False when the instance is not live or already going.
    bool request_destroy(plugin_instance& instance);
    // NPP_Destroy of a live instance now, the data it saves freed, then invalidate_instance.
    // Nothing once NPP_Destroy has been called.
    void destroy_instance(plugin_instance& instance);

private:
    void load_module();
    void start_module();
    void load_page();
    void destroy_instances();
    void finish_module();
    // dlclose after NP_Shutdown, unless the module is linked or kept; reports what it left.
    void unload_module();
    // The page lets go of the plug-in objects it still sees, before NP_Shutdown: their last
    // release calls into the module.
    void release_page_references();
    void report_leaks();
    // --time-limit: the page has not closed in time; the run ends with status 4.
    void time_limit_passed();
    // The queued repaint of a live instance (see invalidate): NPP_HandleEvent with a Cocoa draw
    // request, when the instance chose the Cocoa event model.
    void paint(NPP npp);
    // --screenshot: the first instance's drawing area, repainted if a repaint is due, as a PNG.
    // False, with an error line, when there is none or the file cannot be written.
    bool save_screenshot();
    std::vector<unsigned char> build_function_table() const;
    // Runs an NPP entry; an exception from the module is a breach of `call`.
    template <typename Call>
    bool call_module(const char* call, Call body);
    // Runs an exported entry (NP_GetEntryPoints, NP_Initialize, NP_Shutdown) the same way; with
    // --trace, then says how long the browser's thread waited in it ("NP_Shutdown returned
    // after 12 ms").
    template <typename Call>
    bool call_entry(const char* entry, Call body);

    host_options m_options;
    status_line m_output;
    call_trace m_trace;
    breach_reporter m_breaches;
    identifier_table m_ids;
    memory_table m_memory;
    object_registry m_objects;
    duktape_context m_js;
    page_objects m_pages;
    plugin_proxies m_proxies;
    value_bridge m_values;
    script_runner m_scripts;
    page_access m_access;
    main_loop m_loop;
    page_timers m_page_timers;
    plugin_timers m_plugin_timers;
    window_object m_window;
    test_hooks m_hooks;
    instance_table m_instances;
    std::unique_ptr<module_entry_points> m_linked_module;  // null: load options.module_path
    std::unique_ptr<module_library> m_module;
    NPPluginFuncs m_plugin_funcs{};
    std::vector<unsigned char> m_function_table;  // exactly the table's size
    bool m_module_started = false;
    std::unique_ptr<gumbo_document> m_document;
    std::unique_ptr<document_object> m_document_object;
    std::string m_page_url;
    pthread_t m_main_thread;
    bool m_closed = false;
    int m_close_code = 0;
    bool m_opened = false;    // from a successful open() until finish()
    int m_status = 0;         // 3 once the module or the page failed to load, 4 at the time limit
    int64_t m_opened_at = 0;  // monotonic microseconds; the time limit counts from here
    bool m_has_exception = false;
    std::string m_exception;
    // Last: its fetches stop and its streams go before everything they use.
    std::unique_ptr<stream_table> m_streams;
};

// The library's one call: runs a page as the command line says. What tirov_host's main does.
int run_host(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
             bool terminal);

}  // namespace tirov_host
