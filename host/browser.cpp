/*
 * Runs one page with one plug-in module from loading to leak report, and turns what happened into
 * an exit status. Control goes through open (module first, then page), run_page (the main loop
 * until something closes it) and finish (teardown in a fixed order). Calls into the module pass
 * through call_module, which keeps exceptions on the module's side from unwinding the host. Module
 * calls can run page script or destroy the instance they were made for, so the code looks state up
 * again after them instead of relying on what it knew before. Failures of the host itself collect
 * in m_status, breaches of the interface in m_breaches, and finish weighs the two.
 */
#include "host/browser.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/browser_functions.h"
#include "host/document_object.h"
#include "host/gumbo_document.h"
#include "host/instance_call.h"
#include "host/module_library.h"
#include "host/page_loader.h"
#include "host/pointer_text.h"

namespace tirov_host {

namespace {

browser* g_current = nullptr;  // the running browser, for the interface's C entries

// How many ready callbacks the end of the run still dispatches after the instances are gone,
// so that calls the module queued for a destroyed instance are caught.
const int final_dispatch_limit = 10000;

}  // namespace

// The page's URL is the given one, or a file URL made from the page's path when none is given.
browser::browser(const host_options& options, std::ostream& out, std::ostream& err, bool terminal)
    : m_options(options),
      m_output(out, err, terminal),
      m_trace(m_output, options.trace),
      m_breaches(m_output),
      m_pages(*this),
      m_proxies(*this),
      m_values(*this),
      m_scripts(*this),
      m_access(*this),
      m_page_timers(*this),
      m_plugin_timers(*this),
      m_window(*this),
      m_hooks(*this),
      m_page_url(options.url.empty() ? file_url(options.page) : options.url),
      m_main_thread(pthread_self()),
      m_streams(std::make_unique<stream_table>(*this)) {
    // Thrown before g_current is set. The destructor does not run for an object whose constructor
    // threw, so the browser already running keeps its pointer.
    if (g_current) throw std::logic_error("only one browser runs at a time");
    g_current = this;
}

browser::browser(const host_options& options, const module_entry_points& linked, std::ostream& out,
                 std::ostream& err, bool terminal)
    : browser(options, out, err, terminal) {
    // The delegated constructor has finished by now, so if this copy throws the destructor does
    // run and clears g_current.
    m_linked_module = std::make_unique<module_entry_points>(linked);
}

browser::~browser() {
    m_objects.set_page_release(nullptr);  // the engine goes before the registry
    // Repaints still queued in the main loop test this pointer and do nothing once it is null.
    g_current = nullptr;
}

// Precondition: a browser exists. The pointer is not tested here.
browser& browser::current() {
    return *g_current;
}

// Runs body, which makes one call into the module, and reports an exception leaving it as a breach
// under the call's name. The result is false then, and variables the body was to assign keep their
// old values; callers therefore preset an NPError to NPERR_GENERIC_ERROR, so that a throw counts
// as a failed call.
template <typename Call>
bool browser::call_module(const char* call, Call body) {
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        m_breaches.report(call, std::string("an exception crossed the interface: ") + e.what());
    } catch (...) {
        m_breaches.report(call, "an exception crossed the interface");
    }
    return false;
}

// call_module with the time taken added to the trace. The line is printed after a throw as well,
// since call_module has already swallowed the exception.
template <typename Call>
bool browser::call_entry(const char* entry, Call body) {
    const auto before = std::chrono::steady_clock::now();
    const bool returned = call_module(entry, body);
    if (m_trace.enabled()) {
        const auto took = std::chrono::steady_clock::now() - before;
        m_trace.print(
            std::string(entry) + " returned after " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
            " ms");
    }
    return returned;
}

// The first close decides the exit code; later ones, from page script or the time limit, change
// nothing.
void browser::close(int code) {
    if (m_closed) return;
    m_closed = true;
    m_close_code = code;
    m_loop.quit();
}

// Closes with code 0, so a caller that wants the run to fail sets m_status first, as
// time_limit_passed does.
void browser::end_run(const std::string& reason) {
    if (m_closed) return;
    m_output.err_line("tirov_host: " + reason);
    close(0);
}

// There is one slot: a second message set before the first is taken replaces it.
void browser::set_pending_exception(const std::string& message) {
    m_has_exception = true;
    m_exception = message;
}

// Hands the message over once and empties the slot. With nothing pending it returns false and
// leaves *message as it was.
bool browser::take_pending_exception(std::string* message) {
    if (!m_has_exception) return false;
    m_has_exception = false;
    *message = std::move(m_exception);
    // A moved-from string holds an unspecified value, so it is emptied explicitly.
    m_exception.clear();
    return true;
}

// Version and size limit the table independently: the version nulls entries inside it, the size
// cuts or pads the block of bytes. A low version with a full size therefore gives a full-length
// table with null entries.
std::vector<unsigned char> browser::build_function_table() const {
    NPNetscapeFuncs table = browser_functions();
    const uint16_t version = m_options.table_version;
    table.version = version;
    table.size = m_options.table_size;
    // A browser of an older version has none of the later entries.
    if (version < NPVERS_HAS_POPUPS_ENABLED_STATE) {
        table.pushpopupsenabledstate = nullptr;
        table.poppopupsenabledstate = nullptr;
    }
    // The tests are cumulative because the constants grow down the list. Version 19, for example,
    // keeps enumerate (18) and pluginthreadasynccall (19) but loses the URL and authentication
    // entries (21) and everything tested after them.
    if (version < NPVERS_HAS_NPOBJECT_ENUM) table.enumerate = nullptr;
    if (version < NPVERS_HAS_PLUGIN_THREAD_ASYNC_CALL) table.pluginthreadasynccall = nullptr;
    if (version < NPVERS_HAS_URL_AND_AUTH_INFO) {
        table.getvalueforurl = nullptr;
        table.setvalueforurl = nullptr;
        table.getauthenticationinfo = nullptr;
    }
    if (version < NPVERS_MACOSX_HAS_COCOA_EVENTS) {
        table.scheduletimer = nullptr;
        table.unscheduletimer = nullptr;
        table.popupcontextmenu = nullptr;
        table.convertpoint = nullptr;
    }
    if (version < NPVERS_HAS_ADVANCED_KEY_HANDLING) {
        table.handleevent = nullptr;
        table.unfocusinstance = nullptr;
    }
    if (version < NPVERS_HAS_URL_REDIRECT_HANDLING) table.urlredirectresponse = nullptr;
    // The table ends at its size: a read past it is a read past the block.
    std::vector<unsigned char> bytes(m_options.table_size, 0);
    // Copies the smaller of the two sizes: a short block cuts off the last entries, while a block
    // longer than the structure keeps zeros after it.
    std::memcpy(bytes.data(), &table, std::min<std::size_t>(bytes.size(), sizeof table));
    return bytes;
}

// A linked module takes precedence over the module path in the options.
void browser::load_module() {
    m_module = m_linked_module ? std::make_unique<module_library>(*m_linked_module)
                               : std::make_unique<module_library>(m_options.module_path);
}

// Fetches the module's entry points, then initializes it with the browser's table. Any failure
// throws, which open turns into status 3.
void browser::start_module() {
    m_plugin_funcs.size = sizeof(NPPluginFuncs);
    // Major version in the high byte, minor in the low one: 0 and 27 would give 27.
    m_plugin_funcs.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    NPError error = NPERR_GENERIC_ERROR;
    if (m_trace.enabled()) m_trace.print("NP_GetEntryPoints()");
    call_entry("NP_GetEntryPoints",
               [&] { error = m_module->get_entry_points()(&m_plugin_funcs); });
    if (error != NPERR_NO_ERROR)
        throw std::runtime_error("NP_GetEntryPoints answered " + std::to_string(error));
    // Creating and destroying cannot be done without. The event entry may be missing, so paint
    // tests for it.
    if (!m_plugin_funcs.newp || !m_plugin_funcs.destroy)
        throw std::runtime_error("NP_GetEntryPoints gave no NPP_New or NPP_Destroy");

    // Kept in a member because the module receives a pointer into these bytes and may use it after
    // NP_Initialize has returned.
    m_function_table = build_function_table();
    if (m_trace.enabled())
        m_trace.print("NP_Initialize(version " + std::to_string(m_options.table_version) +
                      ", size " + std::to_string(m_options.table_size) + ")");
    error = NPERR_GENERIC_ERROR;
    call_entry("NP_Initialize", [&] {
        error = m_module->initialize()(reinterpret_cast<NPNetscapeFuncs*>(m_function_table.data()));
    });
    if (error != NPERR_NO_ERROR)
        throw std::runtime_error("NP_Initialize answered " + std::to_string(error));
    // Set only after a successful NP_Initialize, as finish_module calls NP_Shutdown on the
    // strength of it.
    m_module_started = true;
}

void browser::load_page() {
    std::ifstream in(m_options.page, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the page " + m_options.page);
    std::ostringstream html;
    html << in.rdbuf();
    m_document = std::make_unique<gumbo_document>(html.str());
    m_document_object = std::make_unique<document_object>(*this, *m_document);
    // The window and the hooks go in before the loader gets the tree, so that they are there for
    // whatever loading runs.
    m_window.install(js());
    // m_hooks.install runs with the global object on top of Duktape's stack; the pop below matches
    // this push.
    duk_push_global_object(js());
    m_hooks.install(js());
    duk_pop(js());
    page_loader(*this).load(m_document->root());
}

// Takes an element's instance through NPP_New, its canvas, NPP_SetWindow and the first repaint.
// Its state is read again after both module calls, as either can end with the instance destroyed.
void browser::create_instance(const GumboNode* element, const std::string& mime_type) {
    plugin_instance& instance = m_instances.add(element, mime_type);
    NPError created = NPERR_GENERIC_ERROR;
    {
        // Scoped to the call: an instance asked to go meanwhile may be destroyed when this object
        // ends, so the state is read after the block.
        const instance_call call(*this, instance.npp());
        call_module("NPP_New", [&] { created = instance.create(m_plugin_funcs, m_trace); });
    }
    // Page script that NPP_New ran may have taken the element off the page.
    if (instance.current() == plugin_instance::state::destroyed) return;
    if (created != NPERR_NO_ERROR) {
        m_output.err_line("tirov_host: NPP_New for " + instance.name() + " answered " +
                          std::to_string(created));
        // A failed NPP_New gets no NPP_Destroy. Marking the instance destroyed keeps
        // destroy_instance away from it, while objects the module made during the call still have
        // to be invalidated.
        instance.mark_destroyed();
        invalidate_instance(instance);
        return;
    }
    if (instance.drawing_model == NPDrawingModelCoreGraphics) {
        try {
            instance.make_canvas();
        } catch (const std::exception& e) {
            // Not fatal: the instance stays live without a canvas, and invalidate and paint then
            // return early for it.
            m_output.err_line("tirov_host: " + instance.name() + " draws nowhere: " + e.what());
        }
    }
    {
        const instance_call call(*this, instance.npp());
        call_module("NPP_SetWindow", [&] { instance.set_window(m_plugin_funcs, m_trace); });
    }
    if (instance.current() != plugin_instance::state::live) return;
    invalidate(instance, nullptr);
}

// Marks an area for repainting, the whole instance when area is null. Requests made before the
// paint runs merge into one bounding rectangle, so at most one paint is queued per request cycle.
void browser::invalidate(plugin_instance& instance, const NPRect* area) {
    if (!instance.canvas()) return;
    const NPRect whole = instance.area();
    NPRect wanted = area ? *area : whole;
    // Within the instance's area, as a browser clips its repaints.
    wanted.right = std::min(wanted.right, whole.right);
    wanted.bottom = std::min(wanted.bottom, whole.bottom);
    // Empty after clipping: in an area 400 wide, a request from left 500 to right 600 gets right
    // 400 and is dropped.
    if (wanted.left >= wanted.right || wanted.top >= wanted.bottom) return;
    NPRect& dirty = instance.dirty;
    if (instance.paint_pending) {
        // The union may cover more than was asked: (0,0)-(10,10) and (20,20)-(30,30) give
        // (0,0)-(30,30).
        dirty.top = std::min(dirty.top, wanted.top);
        dirty.left = std::min(dirty.left, wanted.left);
        dirty.bottom = std::max(dirty.bottom, wanted.bottom);
        dirty.right = std::max(dirty.right, wanted.right);
        return;
    }
    dirty = wanted;
    instance.paint_pending = true;
    // The callback holds the NPP, not the instance: paint looks it up when it runs and returns if
    // it is no longer known.
    const NPP npp = instance.npp();
    post_to_main_loop([npp] {
        if (g_current) g_current->paint(npp);
    });
}

void browser::paint(NPP npp) {
    plugin_instance* instance = m_instances.find(npp);
    if (!instance || !instance->paint_pending) return;
    // Cleared before drawing, so an invalidate made by the module while it draws queues a new
    // paint instead of merging into this one. It is cleared too when the tests below prevent
    // drawing.
    instance->paint_pending = false;
    if (instance->current() != plugin_instance::state::live || !instance->canvas() ||
        instance->event_model != NPEventModelCocoa || !m_plugin_funcs.event)
        return;
    const instance_call call(*this, npp);
    call_module("NPP_HandleEvent",
                [&] { instance->draw(m_plugin_funcs, m_trace, instance->dirty); });
}

// Writes the canvas of the first live instance that has one; later instances are not tried, even
// if writing fails.
bool browser::save_screenshot() {
    for (const auto& owned : m_instances.all()) {
        plugin_instance& instance = *owned;
        if (instance.current() != plugin_instance::state::live || !instance.canvas()) continue;
        // Draws a repaint still waiting in the queue, so the picture has it; without one pending
        // this does nothing.
        paint(instance.npp());
        std::string error;
        if (instance.canvas()->writePNG(m_options.screenshot, &error)) return true;
        m_output.err_line("tirov_host: cannot write the screenshot " + m_options.screenshot + ": " +
                          error);
        return false;
    }
    m_output.err_line("tirov_host: no plug-in drawing area for the screenshot " +
                      m_options.screenshot);
    return false;
}

// Leaves exactly one value on Duktape's stack: the instance's proxy, the value of a page object,
// or undefined when the module offers no usable object.
void browser::push_scriptable(plugin_instance& instance) {
    duk_context* ctx = js();
    if (instance.scriptable_proxy) {
        duk_push_heapptr(ctx, instance.scriptable_proxy);
        return;
    }
    // To the end: the instance may go when the call returns, with the proxy made here.
    const instance_call call(*this, instance.npp());
    NPObject* object = nullptr;
    if (!instance.scriptable_asked) {
        // Set before the call, so that a request made from within NPP_GetValue does not ask the
        // module again.
        instance.scriptable_asked = true;
        call_module("NPP_GetValue", [&] { object = instance.scriptable(m_plugin_funcs, m_trace); });
    }
    object_record* record = object ? m_objects.find(object) : nullptr;
    if (!record) {
        if (object)
            m_breaches.report("NPP_GetValue", "answers unknown NPObject " + pointer_text(object) +
                                                  " as the scriptable object");
        duk_push_undefined(ctx);
        return;
    }
    // An object answered by NPP_GetValue comes with a reference for the caller, so one of the
    // module's is moved to the host. If it has none to move, that is a breach and the host takes
    // its own; below, the host holds one either way.
    if (!m_objects.hand_over(*record, object_registry::holder::module,
                             object_registry::holder::host)) {
        m_breaches.report("NPP_GetValue", "answers NPObject " + pointer_text(object) +
                                              " without a reference for the browser");
        m_objects.retain(*record, object_registry::holder::host);
    }
    if (record->kind == object_kind::page) {
        m_pages.push(*record);
        // The pushed value needs no host reference here, so the one handed over is given back. A
        // plug-in object's proxy adopts it instead.
        m_objects.release(*record, object_registry::holder::host);
        return;
    }
    m_proxies.push_adopting(*record);
    // A Duktape heap pointer does not keep its object alive; it is usable only while the proxy is
    // reachable. invalidate_instance clears it.
    instance.scriptable_proxy = duk_get_heapptr(ctx, -1);
}

// Cuts an instance's objects loose in two passes: first every plug-in object is told through
// NPClass.invalidate, then references are dropped. Dropping one can run the module's code, which
// by then has been told about all of them.
void browser::invalidate_instance(plugin_instance& instance) {
    const NPP npp = instance.npp();
    // Timers go first, so that none is left for an instance whose objects are being taken apart.
    m_plugin_timers.remove_instance(npp);
    instance.scriptable_proxy = nullptr;
    // By address: invalidating or releasing one object may free others.
    std::vector<NPObject*> objects;
    for (object_record* record : m_objects.of_instance(npp)) objects.push_back(record->object);
    for (NPObject* object : objects) {
        object_record* record = m_objects.find(object);
        if (!record || record->kind != object_kind::plugin || record->invalidated) continue;
        // Set before the call, so that re-entering this function from the module's invalidate does
        // not invalidate the object twice.
        record->invalidated = true;
        if (object->_class->invalidate) {
            if (m_trace.enabled())
                m_trace.print("NPClass.invalidate(obj=" + pointer_text(object) + ")");
            call_module("NPClass.invalidate", [&] { object->_class->invalidate(object); });
        }
    }
    for (NPObject* object : objects) {
        // Looked up afresh, as the first pass may have freed the object.
        object_record* record = m_objects.find(object);
        if (!record) continue;
        if (record->kind == object_kind::plugin)
            m_proxies.detach(*record);
        else
            m_pages.invalidate(*record);
    }
}

// Returns whether the request was accepted: false for an instance that is not live or already
// going. While calls into it are in progress it is only marked, unless the options ask for
// destruction in the middle of a call.
bool browser::request_destroy(plugin_instance& instance) {
    if (instance.current() != plugin_instance::state::live || instance.going()) return false;
    instance.mark_going();
    if (m_options.destroy_during_calls || instance.calls_in_progress() == 0)
        destroy_instance(instance);
    return true;
}

void browser::destroy_instance(plugin_instance& instance) {
    if (instance.current() != plugin_instance::state::live || instance.destroy_started()) return;
    // NPP_Destroy may run code that asks for destruction again while the state is still live; this
    // mark makes the nested call return.
    instance.mark_destroy_started();
    // Streams end before NPP_Destroy, while the module still has its instance.
    m_streams->end_instance(instance.npp());
    NPSavedData* saved = nullptr;
    call_module("NPP_Destroy", [&] { instance.destroy(m_plugin_funcs, m_trace, &saved); });
    instance.mark_destroyed();
    if (saved) {  // the browser frees what the module keeps for a later instance
        // The buffer is freed before the record, since its address is read from the record. A
        // failed free means the block is not in the host's memory table.
        if (saved->buf && !m_memory.free(saved->buf))
            m_breaches.report("NPP_Destroy", "saves data not allocated with NPN_MemAlloc");
        if (!m_memory.free(saved))
            m_breaches.report("NPP_Destroy", "saves a record not allocated with NPN_MemAlloc");
    }
    invalidate_instance(instance);
}

// Does not wait for calls in progress, as request_destroy does. Instances already destroyed are
// skipped by destroy_instance.
void browser::destroy_instances() {
    for (const auto& owned : m_instances.all()) destroy_instance(*owned);
}

// Does nothing unless NP_Initialize succeeded, and nothing on a second call. The option for a
// second shutdown tests how the module takes NP_Shutdown twice in a row.
void browser::finish_module() {
    if (!m_module_started) return;
    if (m_trace.enabled()) m_trace.print("NP_Shutdown()");
    call_entry("NP_Shutdown", [&] { m_module->shutdown()(); });
    if (m_options.shutdown_twice) {
        if (m_trace.enabled()) m_trace.print("NP_Shutdown()");
        call_module("NP_Shutdown", [&] { m_module->shutdown()(); });
    }
    m_module_started = false;
}

void browser::unload_module() {
    // A linked module is part of the program and has nothing to unload.
    if (!m_module || m_linked_module || m_options.keep_module) return;
    if (m_trace.enabled()) m_trace.print("dlclose(module)");
    const module_library::remains left = m_module->unload();
    const std::string threads =
        std::to_string(left.threads) + " thread(s) started while it was loaded";
    if (!left.mapped) {
        // Code of an unloaded module runs in unmapped memory: it would crash the browser.
        if (left.threads > 0) m_breaches.report("after unload", threads + " still run");
        for (const std::string& file : left.files)
            m_breaches.report("after unload", file + ", opened while it was loaded, still open");
        return;
    }
    // The module keeps itself loaded, as it may while a thread of it cannot end.
    m_output.err_line("tirov_host: the module stays loaded after its unload" +
                      (left.threads > 0 ? ", " + threads + " still run" : std::string()));
}

void browser::release_page_references() {
    // While the module is loaded: the last release of a plug-in object runs the module's code.
    for (object_record* record : m_objects.live())
        if (record->kind == object_kind::plugin) m_proxies.detach(*record);
}

// Only meaningful at the very end: earlier, objects still held by the page or by queued callbacks
// would count as leaks.
void browser::report_leaks() {
    // What is left once the page let go belongs to the module.
    for (object_record* record : m_objects.live()) {
        const std::string refs =
            " (" + std::to_string(record->module_refs) + " reference(s) held by the module)";
        if (record->kind == object_kind::page)
            m_breaches.report("at exit",
                              "leaked page object " + pointer_text(record->object) + refs);
        else
            m_breaches.report("at exit",
                              "leaked plug-in object " + pointer_text(record->object) + refs);
    }
    for (const memory_table::block& block : m_memory.live())
        m_breaches.report("at exit", "leaked " + std::to_string(block.size) +
                                         " byte(s) from NPN_MemAlloc at " +
                                         pointer_text(block.address));
}

// False means the module did not load or start. A page that fails to load still gives true, with
// status 3, because the started module needs the full teardown in finish.
bool browser::open() {
    m_opened_at = monotonic_microseconds();
    try {
        load_module();
        start_module();
    } catch (const std::exception& e) {
        m_output.err_line(std::string("tirov_host: ") + e.what());
        finish_module();
        m_status = 3;
        return false;
    }
    m_opened = true;
    try {
        load_page();
    } catch (const std::exception& e) {
        m_output.err_line(std::string("tirov_host: ") + e.what());
        m_status = 3;
    }
    return true;
}

void browser::run_page() {
    // Loading may already have failed, or page script may have closed the page; the loop is not
    // entered then.
    if (!m_opened || m_status != 0 || m_closed) return;
    std::unique_ptr<timeout_source> limit;
    if (m_options.time_limit > 0) {
        // Counted from open(): loading the page is part of its time.
        const double left_ms = m_options.time_limit * 1000 -
                               static_cast<double>(monotonic_microseconds() - m_opened_at) / 1000;
        // With a limit of 5 s and 1.2 s spent since open, 5000 - 1200 leaves 3800 ms. If loading
        // used up the limit, the timer is due at once.
        limit = std::make_unique<timeout_source>(left_ms > 0 ? static_cast<unsigned>(left_ms) : 0,
                                                 [this] {
                                                     time_limit_passed();
                                                     return false;
                                                 });
    }
    try {
        m_loop.run();
    } catch (const std::exception& e) {
        m_output.err_line(std::string("tirov_host: ") + e.what());
        m_status = 3;
    }
}

void browser::time_limit_passed() {
    if (m_closed) return;
    std::ostringstream seconds;
    seconds << m_options.time_limit;
    // Set beside the close code 0 of end_run; finish looks at m_status first, so the run ends with
    // 4.
    m_status = 4;
    end_run("time limit: the page did not close within " + seconds.str() +
            " s (--time-limit); ending the run");
}

// Tears the run down and gives the exit status. The order matters: page timers stop first, the
// screenshot needs a live instance, and page references go while the module's code is still
// loaded. A second call only returns m_status.
int browser::finish() {
    if (!m_opened) return m_status;
    m_opened = false;
    m_page_timers.clear_all();
    if (!m_options.screenshot.empty() && !save_screenshot() && m_status == 0) m_status = 3;
    destroy_instances();
    // Instances are gone but the module is still loaded, so a late callback can run and be caught.
    m_loop.drain(final_dispatch_limit);
    release_page_references();
    if (!m_options.exit_without_shutdown) {
        finish_module();
        // At once, as browsers did: what the module leaves queued in the loop would run unmapped
        // code in the drain that follows (or, kept loaded, is caught calling back late).
        unload_module();
    }
    m_loop.drain(final_dispatch_limit);
    report_leaks();
    m_output.finish();
    // The host's own failure comes first, then the page's close code, then 1 for breaches or
    // script errors. A page closing with 0 after one breach gives 1, one closing with 7 gives 7,
    // and a time limit gives 4 regardless.
    int status = m_status;
    if (status == 0) status = m_close_code;
    if (status == 0 && (m_breaches.count() > 0 || m_scripts.errors() > 0)) status = 1;
    return status;
}

// finish is called after a failed open too; it then just returns the status open set.
int browser::run() {
    if (!open()) return finish();
    run_page();
    return finish();
}

// Exit status 2 means a bad command line, 0 follows a request for help, and 3 an exception that
// escaped the browser, including its constructor. Otherwise it is what finish returned.
int run_host(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
             bool terminal) {
    host_options options;
    try {
        options = host_options::parse(argc, argv);
    } catch (const std::exception& e) {
        err << "tirov_host: " << e.what() << "\n\n" << host_options::usage();
        return 2;
    }
    if (options.help) {
        out << host_options::usage();
        return 0;
    }
    try {
        browser page(options, out, err, terminal);
        return page.run();
    } catch (const std::exception& e) {
        err << "tirov_host: " << e.what() << std::endl;
        return 3;
    }
}

}  // namespace tirov_host
