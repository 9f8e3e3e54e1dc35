/*
 * Fills the table of C functions through which a loaded NPAPI module calls its browser, and
 * implements those functions. An entry typically writes a trace line when tracing is on, checks
 * the calling thread and the instance, object or identifier it was given, reports a breach when a
 * check fails, and then hands the work to a part of the running browser, such as the stream,
 * memory or identifier table. Calls on an object go either to the module's own class or to the
 * page, depending on the kind in the object's record. Features the host lacks still get entries,
 * which answer with a fixed refusal.
 */
#include "host/browser_functions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

#include "host/browser.h"
#include "host/document_object.h"
#include "host/instance_call.h"
#include "host/pointer_text.h"
#include "host/window_object.h"

namespace tirov_host {

namespace {

// Handed to the module as a bare pointer by user_agent_entry(), so it has to stay in static
// storage.
const char* const user_agent = "tirov_host/1.1 (X11; Linux x86_64)";

browser& host() {
    return browser::current();
}

// Runs an entry's body; an exception never crosses into the module.
template <typename Result, typename Body>
Result guarded(const char* call, Result failure, Body body) {
    // A module function called from within `body`, such as a class's invoke, is covered too: what
    // it throws ends here, is printed as an internal error, and the module gets `failure`.
    try {
        return body();
    } catch (const std::exception& e) {
        host().output().err_line(std::string("tirov_host: internal error in ") + call + ": " +
                                 e.what());
    } catch (...) {
        host().output().err_line(std::string("tirov_host: internal error in ") + call);
    }
    return failure;
}

// The same for entries without a result: the 0 only gives guarded() a type to work with and is
// dropped.
template <typename Body>
void guarded_void(const char* call, Body body) {
    guarded(call, 0, [&] {
        body();
        return 0;
    });
}

// Prints one call, for example `NPN_MemAlloc(16)`. Callers test trace().enabled() first, so the
// argument text is not built when tracing is off.
void trace(browser& b, const char* call, const std::string& arguments) {
    b.trace().print(std::string(call) + "(" + arguments + ")");
}

// False (reported) off the main thread.
bool main_thread(browser& b, const char* call) {
    // The caller decides what a false means: the memory and identifier entries ignore it and serve
    // the call after the report, while the others refuse.
    if (b.on_main_thread()) return true;
    b.breaches().report(call, "called off the main thread");
    return false;
}

// False (reported) unless `npp` is a live instance.
bool live_instance(browser& b, const char* call, NPP npp) {
    // A destroyed instance is told apart from an NPP that was never one, so the report says
    // whether the module calls too late or passes a wrong pointer.
    switch (b.instances().state_of(npp)) {
        case instance_table::npp_state::live:
            return true;
        case instance_table::npp_state::destroyed:
            b.breaches().report(call,
                                "names instance " + pointer_text(npp) + " after its NPP_Destroy");
            return false;
        default:
            b.breaches().report(call, "names an unknown NPP " + pointer_text(npp));
            return false;
    }
}

// The main thread and a live instance: what most entries need.
bool enter(browser& b, const char* call, NPP npp) {
    // The thread is tested first and the test stops there: off the main thread the instance table
    // is not consulted, and the call makes one report, not two.
    return main_thread(b, call) && live_instance(b, call, npp);
}

// The record of an object the registry knows, or null after a report that says which of three
// mistakes was made: a null pointer, an object already deallocated, or a pointer the registry has
// not seen. Callers that get null must not touch the object and need not report again.
object_record* live_object(browser& b, const char* call, const NPObject* object) {
    if (object_record* record = b.objects().find(object)) return record;
    if (!object)
        b.breaches().report(call, "passes a null NPObject");
    else if (b.objects().was_deallocated(object))
        b.breaches().report(call, "uses deallocated NPObject " + pointer_text(object));
    else
        b.breaches().report(call, "uses unknown NPObject " + pointer_text(object));
    return nullptr;
}

// A page object whose instance is gone: calling into the page for it is a callback after
// NPP_Destroy.
bool page_alive(browser& b, const char* call, const object_record& record) {
    // Only page objects are refused here; a plug-in object passes whatever its invalidated flag
    // says.
    if (record.kind != object_kind::page || !record.invalidated) return true;
    b.breaches().report(call, "calls page object " + pointer_text(record.object) +
                                  " of an instance after its NPP_Destroy");
    return false;
}

// The reporting lookup. Entries that want the name just for their trace line call ids().find()
// instead, which makes no report.
const identifier* known_identifier(browser& b, const char* call, NPIdentifier name) {
    if (const identifier* id = b.ids().find(name)) return id;
    b.breaches().report(call, "passes an unknown NPIdentifier " + pointer_text(name));
    return nullptr;
}

// Trace text for an identifier: the string src prints as "src" in quotes, the integer 7 as a bare
// 7, and an unknown identifier as a question mark, so the string "7" and the integer 7 stay
// distinguishable.
std::string describe(const identifier* id) {
    if (!id) return "?";
    return id->is_string ? "\"" + id->utf8 + "\"" : std::to_string(id->number);
}

// The checks shared by the object entries; the record, or null when the call is refused.
object_record* object_call(browser& b, const char* call, NPP npp, NPObject* object,
                           NPVariant* result) {
    // Done before the first check, so that a refused call still leaves the module a void variant
    // it can read or release, not whatever was in its memory.
    if (result) VOID_TO_NPVARIANT(*result);
    if (!enter(b, call, npp)) return nullptr;
    // The order matters: the thread is known to be the main one before the registry is read, and
    // the object is known to be live before its record is inspected. The first failure ends the
    // checks, so a call makes one report here at most.
    object_record* record = live_object(b, call, object);
    if (!record || !page_alive(b, call, *record)) return nullptr;
    return record;
}

// --- URLs and streams: served by the stream table ---

// A request with a target would load into a frame of the page: the host has none.
NPError url_request(const char* call, NPP npp, const char* url, const char* target, bool notify,
                    void* notify_data, bool post, const std::string& body) {
    // All four URL entries end here. `notify` and `notify_data` travel on to the stream table with
    // the request, and `post` says whether `body` counts, since a POST may have an empty one.
    browser& b = host();
    if (b.trace().enabled())
        trace(b, call, std::string(url ? url : "") + ", " + (target ? target : "null"));
    // The instance is checked before the target, so a dead instance is reported even when the
    // request would be refused for its target anyway.
    if (!enter(b, call, npp)) return NPERR_INVALID_INSTANCE_ERROR;
    if (target) return NPERR_GENERIC_ERROR;
    return guarded(call, NPERR_GENERIC_ERROR,
                   [&] { return b.streams().request(npp, url, notify, notify_data, post, body); });
}

// A POST body from the module's buffer; a file to post is not offered.
bool post_body(const char* call, uint32_t len, const char* buf, NPBool file, std::string* body) {
    // Refused before `buf` is looked at: with `file` set it would name a file instead of holding
    // the data.
    if (file) return false;
    if (len && !buf) {
        host().breaches().report(call, "posts a null buffer of " + std::to_string(len) + " bytes");
        return false;
    }
    // The length decides, not a terminator, so a body may contain zero bytes. A null `buf` gets
    // this far only with a length of 0 and gives an empty body.
    body->assign(buf ? buf : "", len);
    return true;
}

NPError get_url(NPP npp, const char* url, const char* target) {
    return url_request("NPN_GetURL", npp, url, target, false, nullptr, false, std::string());
}

NPError post_url(NPP npp, const char* url, const char* target, uint32_t len, const char* buf,
                 NPBool file) {
    std::string body;
    // The body is copied out of the module's buffer here, so url_request() works on the host's own
    // string and not on memory the module may reuse.
    if (!post_body("NPN_PostURL", len, buf, file, &body)) return NPERR_GENERIC_ERROR;
    return url_request("NPN_PostURL", npp, url, target, false, nullptr, true, body);
}

NPError get_url_notify(NPP npp, const char* url, const char* target, void* notify_data) {
    return url_request("NPN_GetURLNotify", npp, url, target, true, notify_data, false,
                       std::string());
}

NPError post_url_notify(NPP npp, const char* url, const char* target, uint32_t len, const char* buf,
                        NPBool file, void* notify_data) {
    std::string body;
    if (!post_body("NPN_PostURLNotify", len, buf, file, &body)) return NPERR_GENERIC_ERROR;
    return url_request("NPN_PostURLNotify", npp, url, target, true, notify_data, true, body);
}

// The signature has no NPP, so the thread is all that can be checked at this point; the stream
// pointer goes to the stream table as it came.
NPError request_read(NPStream* stream, NPByteRange* ranges) {
    browser& b = host();
    if (b.trace().enabled()) {
        std::string list;
        // The ranges form a linked list ending in null. Offsets 0 and 500 with lengths 100 and 20
        // are traced as `, 0+100, 500+20` after the stream's address.
        for (NPByteRange* r = ranges; r; r = r->next)
            list += ", " + std::to_string(r->offset) + "+" + std::to_string(r->length);
        trace(b, "NPN_RequestRead", pointer_text(stream) + list);
    }
    if (!main_thread(b, "NPN_RequestRead")) return NPERR_GENERIC_ERROR;
    return guarded("NPN_RequestRead", NPERR_GENERIC_ERROR,
                   [&] { return b.streams().request_read(stream, ranges); });
}

NPError new_stream(NPP npp, NPMIMEType type, const char*, NPStream** stream) {
    browser& b = host();
    if (b.trace().enabled()) trace(b, "NPN_NewStream", type ? type : "");
    // Cleared because the call fails in every case: the module is not left with an old pointer
    // that looks like a new stream.
    if (stream) *stream = nullptr;
    // Called for its reports alone. The answer is the same error whether or not the thread and the
    // instance are right.
    enter(b, "NPN_NewStream", npp);
    return NPERR_GENERIC_ERROR;
}

int32_t write_stream(NPP npp, NPStream* stream, int32_t, void*) {
    browser& b = host();
    if (b.trace().enabled()) trace(b, "NPN_Write", pointer_text(stream));
    // As in new_stream(), only the reports matter. A negative count is how NPN_Write signals an
    // error, and there are no module-made streams to write to.
    enter(b, "NPN_Write", npp);
    return -1;
}

NPError destroy_stream(NPP npp, NPStream* stream, NPReason reason) {
    browser& b = host();
    if (b.trace().enabled())
        trace(b, "NPN_DestroyStream", pointer_text(stream) + ", " + std::to_string(reason));
    if (!enter(b, "NPN_DestroyStream", npp)) return NPERR_INVALID_INSTANCE_ERROR;
    // The NPP goes along with the stream, which gives the table both sides of the pair to work
    // with; liveness of the instance is already settled.
    return guarded("NPN_DestroyStream", NPERR_GENERIC_ERROR,
                   [&] { return b.streams().destroy(npp, stream, reason); });
}

// --- the window ---

void status(NPP npp, const char* message) {
    guarded_void("NPN_Status", [&] {
        browser& b = host();
        if (b.trace().enabled()) trace(b, "NPN_Status", message ? message : "null");
        // A null message is shown as empty text, though the trace line says null.
        if (enter(b, "NPN_Status", npp)) b.window().show_status(message ? message : "");
    });
}

const char* user_agent_entry(NPP npp) {
    browser& b = host();
    if (b.trace().enabled()) trace(b, "NPN_UserAgent", pointer_text(npp));
    // A null NPP is accepted here, since the answer does not depend on an instance. A bad one is
    // reported, but the string is returned all the same.
    if (main_thread(b, "NPN_UserAgent") && npp) live_instance(b, "NPN_UserAgent", npp);
    return user_agent;
}

void invalidate_rect(NPP npp, NPRect* rect) {
    browser& b = host();
    // A rectangle with left 10, top 20, right 30 and bottom 60 is traced as `10,20-30,60`. A null
    // one has no numbers to print.
    if (b.trace().enabled() && rect)
        trace(b, "NPN_InvalidateRect",
              pointer_text(npp) + ", " + std::to_string(rect->left) + "," +
                  std::to_string(rect->top) + "-" + std::to_string(rect->right) + "," +
                  std::to_string(rect->bottom));
    if (!enter(b, "NPN_InvalidateRect", npp)) return;
    // Not null: enter() has just found the instance live, and nothing in between can destroy it.
    // The other entries that use find() without a test rely on the same order.
    plugin_instance* instance = b.instances().find(npp);
    ++instance->invalidations;
    // A null `rect` means the whole area; it counts as an invalidation but leaves the last
    // recorded rectangle as it was.
    if (rect) instance->last_invalid_rect = *rect;
    b.invalidate(*instance, rect);
}

void invalidate_region(NPP npp, NPRegion) {
    browser& b = host();
    if (b.trace().enabled()) trace(b, "NPN_InvalidateRegion", pointer_text(npp));
    if (!enter(b, "NPN_InvalidateRegion", npp)) return;
    plugin_instance* instance = b.instances().find(npp);
    ++instance->invalidations;
    b.invalidate(*instance, nullptr);  // the whole area: no region is drawn into here
}

void force_redraw(NPP npp) {
    browser& b = host();
    if (b.trace().enabled()) trace(b, "NPN_ForceRedraw", pointer_text(npp));
    if (!enter(b, "NPN_ForceRedraw", npp)) return;
    plugin_instance* instance = b.instances().find(npp);
    ++instance->invalidations;
    // Nothing is painted inside this call. It is counted and queued like an invalidation of the
    // whole area, and the main loop does the repaint.
    b.invalidate(*instance, nullptr);
}

void push_popups_enabled_state(NPP npp, NPBool) {
    browser& b = host();
    if (b.trace().enabled()) trace(b, "NPN_PushPopupsEnabledState", pointer_text(npp));
    // The popup state is not kept anywhere; push and pop serve only to check that the module calls
    // them properly.
    enter(b, "NPN_PushPopupsEnabledState", npp);
}

void pop_popups_enabled_state(NPP npp) {
    browser& b = host();
    if (b.trace().enabled()) trace(b, "NPN_PopPopupsEnabledState", pointer_text(npp));
    enter(b, "NPN_PopPopupsEnabledState", npp);
}

// --- memory: served on any thread ---

void* mem_alloc(uint32_t size) {
    browser& b = host();
    if (b.trace().enabled()) trace(b, "NPN_MemAlloc", std::to_string(size));
    // The result is ignored on purpose: a call from another thread is reported and then served.
    // This makes the memory table one of the parts reached from several threads.
    main_thread(b, "NPN_MemAlloc");
    return b.memory().allocate(size);
}

void mem_free(void* block) {
    browser& b = host();
    if (b.trace().enabled()) trace(b, "NPN_MemFree", pointer_text(block));
    main_thread(b, "NPN_MemFree");
    // Null is accepted silently. A false answer means that the block is not one the table handed
    // out. Text from utf8_from_identifier() and get_value_for_url() comes from the same table, so
    // it is freed here too.
    if (block && !b.memory().free(block))
        b.breaches().report("NPN_MemFree", "frees memory " + pointer_text(block) +
                                               " not allocated with NPN_MemAlloc");
}

uint32_t mem_flush(uint32_t) {
    main_thread(host(), "NPN_MemFlush");
    // The number of bytes given up: the host keeps no cache it could empty.
    return 0;
}

void reload_plugins(NPBool) {
    main_thread(host(), "NPN_ReloadPlugins");
}

void* get_java_env() {
    return nullptr;
}

void* get_java_peer(NPP) {
    return nullptr;
}

// --- values ---

NPError get_value(NPP npp, NPNVariable variable, void* value) {
    // The type that `value` points to depends on the variable: an NPObject*, a one-byte NPBool or
    // an int. Each case must write exactly that type, because a wider write would run over the
    // module's neighbouring memory. On an error nothing is written.
    return guarded("NPN_GetValue", NPError(NPERR_GENERIC_ERROR), [&]() -> NPError {
        browser& b = host();
        if (b.trace().enabled())
            trace(b, "NPN_GetValue", pointer_text(npp) + ", " + std::to_string(variable));
        if (!main_thread(b, "NPN_GetValue") || !value) return NPERR_GENERIC_ERROR;
        // These three cannot be answered without an instance: two lead to objects of its page and
        // the third is a field of the instance itself.
        const bool object_variable = variable == NPNVWindowNPObject ||
                                     variable == NPNVPluginElementNPObject ||
                                     variable == NPNVpluginDrawingModel;
        // The other variables describe the browser, so the module may ask for them with a null
        // NPP, before it has an instance. An NPP that is given is still checked.
        if ((npp || object_variable) && !live_instance(b, "NPN_GetValue", npp))
            return NPERR_INVALID_INSTANCE_ERROR;
        const host_options& options = b.options();
        switch (variable) {
            case NPNVWindowNPObject:
            case NPNVPluginElementNPObject: {
                duk_context* ctx = b.js();
                duk_stack_guard guard(ctx);
                // Either branch leaves one value on top of the Duktape stack, at index -1, which
                // is where wrap() is told to find it.
                if (variable == NPNVWindowNPObject)
                    duk_push_global_object(ctx);
                else
                    b.document().push_element_object(b.instances().find(npp)->element());
                // The reference is booked on the module's side, so the module has to give it back
                // with NPN_ReleaseObject. A forgotten one remains in the registry as held by the
                // module.
                object_record& page = b.pages().wrap(-1, npp, object_registry::holder::module);
                *static_cast<NPObject**>(value) = page.object;
                return NPERR_NO_ERROR;
            }
            // This answer and the Cocoa one follow the command line, and set_value() tests the
            // same two options, so the module can choose just what it was told is supported.
            case NPNVsupportsCoreGraphicsBool:
                *static_cast<NPBool*>(value) = options.coregraphics;
                return NPERR_NO_ERROR;
            case NPNVsupportsCocoaBool:
                *static_cast<NPBool*>(value) = options.cocoa;
                return NPERR_NO_ERROR;
            case NPNVjavascriptEnabledBool:
            case NPNVSupportsWindowless:
                *static_cast<NPBool*>(value) = true;
                return NPERR_NO_ERROR;
            case NPNVisOfflineBool:
            case NPNVprivateModeBool:
            case NPNVsupportsQuickDrawBool:
            case NPNVsupportsOpenGLBool:
            case NPNVsupportsCoreAnimationBool:
            case NPNVsupportsInvalidatingCoreAnimationBool:
            case NPNVsupportsCarbonBool:
            case NPNVsupportsUpdatedCocoaTextInputBool:
                *static_cast<NPBool*>(value) = false;
                return NPERR_NO_ERROR;
            // The number set_value() last accepted for this instance, or the field's initial value
            // when none was set.
            case NPNVpluginDrawingModel:
                *static_cast<int*>(value) = b.instances().find(npp)->drawing_model;
                return NPERR_NO_ERROR;
            // Unlike the false answers above, an unlisted variable is an error, which tells the
            // module that the question itself is not understood.
            default:
                return NPERR_GENERIC_ERROR;
        }
    });
}

NPError set_value(NPP npp, NPPVariable variable, void* value) {
    browser& b = host();
    if (b.trace().enabled())
        trace(b, "NPN_SetValue",
              pointer_text(npp) + ", " + std::to_string(variable) + ", " + pointer_text(value));
    if (!enter(b, "NPN_SetValue", npp)) return NPERR_INVALID_INSTANCE_ERROR;
    plugin_instance* instance = b.instances().find(npp);
    // For these variables the pointer is the value, not the address of one: a model numbered 1
    // arrives as the pointer 0x1. It must never be dereferenced.
    const auto number = static_cast<int>(reinterpret_cast<intptr_t>(value));
    switch (variable) {
        case NPPVpluginDrawingModel:
            // A refused model changes nothing: the instance keeps the one it had, and the module
            // can try another.
            if (number != NPDrawingModelCoreGraphics || !b.options().coregraphics)
                return NPERR_GENERIC_ERROR;
            instance->drawing_model = number;
            return NPERR_NO_ERROR;
        case NPPVpluginEventModel:
            if (number != NPEventModelCocoa || !b.options().cocoa) return NPERR_GENERIC_ERROR;
            // This choice decides whether the instance gets draw requests at all: a repaint is
            // sent as a Cocoa event, to instances that selected the Cocoa model.
            instance->event_model = number;
            return NPERR_NO_ERROR;
        // Accepted but not stored: the module is told yes, and nothing in the instance changes.
        case NPPVpluginWindowBool:
        case NPPVpluginTransparentBool:
        case NPPVpluginKeepLibraryInMemory:
        case NPPVpluginUsesDOMForCursorBool:
            return NPERR_NO_ERROR;
        default:
            return NPERR_GENERIC_ERROR;
    }
}

NPError get_value_for_url(NPP npp, NPNURLVariable variable, const char* url, char** value,
                          uint32_t* length) {
    return guarded("NPN_GetValueForURL", NPError(NPERR_GENERIC_ERROR), [&]() -> NPError {
        browser& b = host();
        if (b.trace().enabled())
            trace(b, "NPN_GetValueForURL", std::to_string(variable) + ", " + (url ? url : ""));
        if (!enter(b, "NPN_GetValueForURL", npp)) return NPERR_INVALID_INSTANCE_ERROR;
        // Only the proxy question has an answer, and only when a proxy was configured. Missing out
        // parameters are treated the same way, since there is nowhere to put the result.
        if (variable != NPNURLVProxy || !b.options().has_proxy || !value || !length)
            return NPERR_INCOMPATIBLE_VERSION_ERROR;  // not supported: the module asks elsewhere
        const std::string& answer = b.options().proxy;
        // Taken from the table behind NPN_MemAlloc because the module owns the text and frees it
        // with NPN_MemFree. The block includes the terminator but the reported length does not: an
        // answer of 6 characters takes 7 bytes and gives a length of 6.
        auto* text =
            static_cast<char*>(b.memory().allocate(static_cast<uint32_t>(answer.size() + 1)));
        // Both out parameters are written only after this test, so on failure they keep what the
        // module had in them.
        if (!text) return NPERR_OUT_OF_MEMORY_ERROR;
        std::memcpy(text, answer.c_str(), answer.size() + 1);
        *value = text;
        *length = static_cast<uint32_t>(answer.size());
        return NPERR_NO_ERROR;
    });
}

NPError set_value_for_url(NPP npp, NPNURLVariable, const char*, const char*, uint32_t) {
    browser& b = host();
    if (b.trace().enabled()) trace(b, "NPN_SetValueForURL", pointer_text(npp));
    // Checks the caller and stores nothing: proxies come from the options alone.
    enter(b, "NPN_SetValueForURL", npp);
    return NPERR_INCOMPATIBLE_VERSION_ERROR;
}

NPError get_authentication_info(NPP npp, const char*, const char*, int32_t, const char*,
                                const char*, char**, uint32_t*, char**, uint32_t*) {
    browser& b = host();
    if (b.trace().enabled()) trace(b, "NPN_GetAuthenticationInfo", pointer_text(npp));
    // The four out parameters are not touched, so the module must go by the error code before it
    // reads them.
    enter(b, "NPN_GetAuthenticationInfo", npp);
    return NPERR_GENERIC_ERROR;
}

// --- identifiers: served on any thread ---

NPIdentifier get_string_identifier(const NPUTF8* name) {
    return guarded("NPN_GetStringIdentifier", NPIdentifier(nullptr), [&]() -> NPIdentifier {
        browser& b = host();
        if (b.trace().enabled())
            trace(b, "NPN_GetStringIdentifier", std::string("\"") + (name ? name : "") + "\"");
        // Reported but not refused off the main thread, as with memory: the identifier is still
        // made and returned.
        main_thread(b, "NPN_GetStringIdentifier");
        // A null name has no identifier, so the module gets null, and passing that on to another
        // entry is reported there as unknown.
        if (!name) {
            b.breaches().report("NPN_GetStringIdentifier", "passes a null name");
            return nullptr;
        }
        return b.ids().string_id(name);
    });
}

void get_string_identifiers(const NPUTF8** names, int32_t count, NPIdentifier* identifiers) {
    guarded_void("NPN_GetStringIdentifiers", [&] {
        browser& b = host();
        if (b.trace().enabled()) trace(b, "NPN_GetStringIdentifiers", std::to_string(count));
        main_thread(b, "NPN_GetStringIdentifiers");
        // A null array or a count of zero or less writes nothing. A null name within the array
        // gives a null identifier in its slot, without the report that the single-name entry
        // makes, so the slots after it keep their positions.
        for (int32_t i = 0; names && identifiers && i < count; ++i)
            identifiers[i] = names[i] ? b.ids().string_id(names[i]) : nullptr;
    });
}

NPIdentifier get_int_identifier(int32_t number) {
    return guarded("NPN_GetIntIdentifier", NPIdentifier(nullptr), [&]() -> NPIdentifier {
        browser& b = host();
        if (b.trace().enabled()) trace(b, "NPN_GetIntIdentifier", std::to_string(number));
        main_thread(b, "NPN_GetIntIdentifier");
        return b.ids().int_id(number);
    });
}

bool identifier_is_string(NPIdentifier name) {
    browser& b = host();
    main_thread(b, "NPN_IdentifierIsString");
    // The lookup precedes the trace line because that line prints the identifier. For an unknown
    // one the breach therefore appears before the call it belongs to, the reverse of most entries.
    const identifier* id = known_identifier(b, "NPN_IdentifierIsString", name);
    if (b.trace().enabled()) trace(b, "NPN_IdentifierIsString", describe(id));
    // An unknown identifier answers false, the same as an integer one; only the report tells them
    // apart.
    return id && id->is_string;
}

NPUTF8* utf8_from_identifier(NPIdentifier name) {
    browser& b = host();
    main_thread(b, "NPN_UTF8FromIdentifier");
    const identifier* id = known_identifier(b, "NPN_UTF8FromIdentifier", name);
    if (b.trace().enabled()) trace(b, "NPN_UTF8FromIdentifier", describe(id));
    if (!id || !id->is_string) return nullptr;  // an integer identifier has no text
    // A fresh copy for each call, owned by the module and freed with NPN_MemFree. The string src
    // takes 4 bytes with its terminator. When the allocation fails the module gets null.
    auto* text =
        static_cast<NPUTF8*>(b.memory().allocate(static_cast<uint32_t>(id->utf8.size() + 1)));
    if (text) std::memcpy(text, id->utf8.c_str(), id->utf8.size() + 1);
    return text;
}

int32_t int_from_identifier(NPIdentifier name) {
    browser& b = host();
    main_thread(b, "NPN_IntFromIdentifier");
    const identifier* id = known_identifier(b, "NPN_IntFromIdentifier", name);
    if (b.trace().enabled()) trace(b, "NPN_IntFromIdentifier", describe(id));
    // The smallest int32_t stands for "no number" and is returned for string identifiers and for
    // unknown ones.
    return id && !id->is_string ? id->number : std::numeric_limits<int32_t>::min();
}

// --- objects ---

NPObject* create_object(NPP npp, NPClass* object_class) {
    return guarded("NPN_CreateObject", static_cast<NPObject*>(nullptr), [&]() -> NPObject* {
        browser& b = host();
        if (b.trace().enabled())
            trace(b, "NPN_CreateObject", pointer_text(npp) + ", " + pointer_text(object_class));
        if (!main_thread(b, "NPN_CreateObject")) return nullptr;
        // A null NPP passes unchecked and the object is then recorded without an instance; one
        // that is given must be live.
        if (npp && !live_instance(b, "NPN_CreateObject", npp)) return nullptr;
        if (!object_class) {
            b.breaches().report("NPN_CreateObject", "passes a null NPClass");
            return nullptr;
        }
        // The class may allocate a larger structure that begins with an NPObject. Without an
        // allocate function there is nothing beyond the NPObject, so plain malloc of that size is
        // enough.
        NPObject* object = object_class->allocate
                               ? object_class->allocate(npp, object_class)
                               : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
        if (!object) return nullptr;
        // Set for both ways of allocating, since malloc does not fill it and the entries below
        // reach every plug-in method through it.
        object->_class = object_class;
        // From here on live_object() recognises the pointer. The creator's first reference is
        // booked for the module, so one NPN_ReleaseObject balances one NPN_CreateObject.
        b.objects().add(object, object_kind::plugin, npp, object_registry::holder::module);
        return object;
    });
}

NPObject* retain_object(NPObject* object) {
    browser& b = host();
    if (b.trace().enabled()) trace(b, "NPN_RetainObject", pointer_text(object));
    // The pointer is returned even when the retain was refused. The module therefore cannot see
    // the refusal, and its later release shows up as one too many.
    if (!main_thread(b, "NPN_RetainObject")) return object;
    if (object_record* record = live_object(b, "NPN_RetainObject", object))
        b.objects().retain(*record, object_registry::holder::module);
    return object;
}

void release_object(NPObject* object) {
    guarded_void("NPN_ReleaseObject", [&] {
        browser& b = host();
        if (b.trace().enabled()) trace(b, "NPN_ReleaseObject", pointer_text(object));
        if (!main_thread(b, "NPN_ReleaseObject")) return;
        object_record* record = live_object(b, "NPN_ReleaseObject", object);
        // A false answer means that the module's own count was already used up; references held on
        // the host's side are not taken for it. A release may be the last one and deallocate the
        // object, so afterwards the pointer is good for printing its address and no more.
        if (record && !b.objects().release(*record, object_registry::holder::module))
            b.breaches().report("NPN_ReleaseObject",
                                "releases NPObject " + pointer_text(object) +
                                    " below zero: the module holds no reference to it");
    });
}

void release_variant_value(NPVariant* variant) {
    guarded_void("NPN_ReleaseVariantValue", [&] {
        browser& b = host();
        if (!variant) return;
        if (b.trace().enabled())
            trace(b, "NPN_ReleaseVariantValue", "type " + std::to_string(variant->type));
        // Off the main thread the variant stays as it is and still owns its contents.
        if (!main_thread(b, "NPN_ReleaseVariantValue")) return;
        if (variant->type == NPVariantType_String) {
            const void* chars = variant->value.stringValue.UTF8Characters;
            // String variants own a block from the NPN_MemAlloc table, so a literal or malloc'ed
            // string put into one is reported here. A null character pointer has nothing to free.
            if (chars && !b.memory().free(const_cast<void*>(chars)))
                b.breaches().report(
                    "NPN_ReleaseVariantValue",
                    "frees string " + pointer_text(chars) + " not allocated with NPN_MemAlloc");
        } else if (variant->type == NPVariantType_Object) {
            // An object variant holds one module reference, which is given back under the same
            // rules as in release_object().
            NPObject* object = variant->value.objectValue;
            object_record* record = live_object(b, "NPN_ReleaseVariantValue", object);
            if (record && !b.objects().release(*record, object_registry::holder::module))
                b.breaches().report("NPN_ReleaseVariantValue",
                                    "releases NPObject " + pointer_text(object) +
                                        " below zero: the module holds no reference to it");
        }
        // Numbers, booleans and null own nothing and only pass through here. Once the variant is
        // void, releasing it a second time finds nothing to give back.
        VOID_TO_NPVARIANT(*variant);
    });
}

void set_exception(NPObject* object, const NPUTF8* message) {
    guarded_void("NPN_SetException", [&] {
        browser& b = host();
        if (b.trace().enabled()) trace(b, "NPN_SetException", message ? message : "null");
        if (!main_thread(b, "NPN_SetException")) return;
        // The object is looked up just to report a bad one. The exception is kept in any case,
        // because it belongs to the call in progress and not to the object.
        if (object) live_object(b, "NPN_SetException", object);
        b.set_pending_exception(message ? message : "");
    });
}

bool invoke(NPP npp, NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count,
            NPVariant* result) {
    return guarded("NPN_Invoke", false, [&] {
        browser& b = host();
        // A quiet lookup for the trace line. Its result is dereferenced further down only after
        // known_identifier() has confirmed, with a report if not, that the name is known.
        const identifier* id = b.ids().find(name);
        if (b.trace().enabled())
            trace(b, "NPN_Invoke",
                  pointer_text(object) + ", " + describe(id) + ", " + std::to_string(count) +
                      " arguments");
        object_record* record = object_call(b, "NPN_Invoke", npp, object, result);
        if (!record || !known_identifier(b, "NPN_Invoke", name)) return false;
        if (record->kind == object_kind::plugin) {
            // Marks a call into the instance that owns the object, which need not be the `npp`
            // that is calling. While it is in scope, a page request to destroy that instance waits
            // for the outermost call to return, unless --destroy-during-calls is set.
            const instance_call into_instance(b, record->npp);
            // The object's class is called directly, without a detour through page script. A class
            // may leave the function null, and then the call simply fails.
            return object->_class->invoke &&
                   object->_class->invoke(object, name, args, count, result);
        }
        // Any other object stands for a value of the page, and the script engine carries out the
        // call.
        return b.access().invoke(*record, *id, args, count, result);
    });
}

bool invoke_default(NPP npp, NPObject* object, const NPVariant* args, uint32_t count,
                    NPVariant* result) {
    return guarded("NPN_InvokeDefault", false, [&] {
        browser& b = host();
        if (b.trace().enabled())
            trace(b, "NPN_InvokeDefault",
                  pointer_text(object) + ", " + std::to_string(count) + " arguments");
        object_record* record = object_call(b, "NPN_InvokeDefault", npp, object, result);
        if (!record) return false;
        // Same split as in invoke(), only without a name to check: the object itself is what gets
        // called.
        if (record->kind == object_kind::plugin) {
            const instance_call into_instance(b, record->npp);
            return object->_class->invokeDefault &&
                   object->_class->invokeDefault(object, args, count, result);
        }
        return b.access().invoke_default(*record, args, count, result);
    });
}

bool evaluate(NPP npp, NPObject* object, NPString* script, NPVariant* result) {
    return guarded("NPN_Evaluate", false, [&] {
        browser& b = host();
        if (b.trace().enabled() && script)
            trace(b, "NPN_Evaluate",
                  std::string(script->UTF8Characters ? script->UTF8Characters : "",
                              script->UTF8Length));
        // The object has to be a live one, but it plays no part beyond that: the script is run for
        // the instance, not in the scope of the object.
        object_record* record = object_call(b, "NPN_Evaluate", npp, object, result);
        if (!record || !script) return false;
        return b.access().evaluate(npp, *script, result);
    });
}

bool get_property(NPP npp, NPObject* object, NPIdentifier name, NPVariant* result) {
    return guarded("NPN_GetProperty", false, [&] {
        browser& b = host();
        const identifier* id = b.ids().find(name);
        if (b.trace().enabled())
            trace(b, "NPN_GetProperty", pointer_text(object) + ", " + describe(id));
        object_record* record = object_call(b, "NPN_GetProperty", npp, object, result);
        if (!record || !known_identifier(b, "NPN_GetProperty", name)) return false;
        if (record->kind == object_kind::plugin) {
            const instance_call into_instance(b, record->npp);
            // `result` is already void from object_call(), so a class that fails without touching
            // it still leaves a readable variant.
            return object->_class->getProperty && object->_class->getProperty(object, name, result);
        }
        return b.access().get_property(*record, *id, result);
    });
}

bool set_property(NPP npp, NPObject* object, NPIdentifier name, const NPVariant* value) {
    return guarded("NPN_SetProperty", false, [&] {
        browser& b = host();
        const identifier* id = b.ids().find(name);
        if (b.trace().enabled())
            trace(b, "NPN_SetProperty", pointer_text(object) + ", " + describe(id));
        // No result variant to clear, hence the null; the remaining checks are the same.
        object_record* record = object_call(b, "NPN_SetProperty", npp, object, nullptr);
        if (!record || !value || !known_identifier(b, "NPN_SetProperty", name)) return false;
        if (record->kind == object_kind::plugin) {
            const instance_call into_instance(b, record->npp);
            return object->_class->setProperty && object->_class->setProperty(object, name, value);
        }
        return b.access().set_property(*record, *id, *value);
    });
}

// NPN_RemoveProperty, NPN_HasProperty and NPN_HasMethod: one name, a yes or a no.
typedef bool (*name_entry)(NPObject*, NPIdentifier);
// The page's side of the same three questions, as member functions of page_access. Both types are
// passed together so that name_question() can pick one after seeing the object's kind.
typedef bool (page_access::*page_question)(object_record&, const identifier&);

// One body for three entries: `entry` selects the field of NPClass for plug-in objects, `ask_page`
// the page_access member for page objects. The two must name the same question, and the compiler
// cannot check this, as all three have the same types.
bool name_question(const char* call, NPP npp, NPObject* object, NPIdentifier name,
                   name_entry NPClass::*entry, page_question ask_page) {
    return guarded(call, false, [&] {
        browser& b = host();
        const identifier* id = b.ids().find(name);
        if (b.trace().enabled()) trace(b, call, pointer_text(object) + ", " + describe(id));
        object_record* record = object_call(b, call, npp, object, nullptr);
        if (!record || !known_identifier(b, call, name)) return false;
        if (record->kind == object_kind::plugin) {
            const instance_call into_instance(b, record->npp);
            // The first half reads the selected field and tests it for null, the second calls
            // through it. A class without the function answers false.
            return object->_class->*entry && (object->_class->*entry)(object, name);
        }
        return (b.access().*ask_page)(*record, *id);
    });
}

bool remove_property(NPP npp, NPObject* object, NPIdentifier name) {
    return name_question("NPN_RemoveProperty", npp, object, name, &NPClass::removeProperty,
                         &page_access::remove_property);
}

bool has_property(NPP npp, NPObject* object, NPIdentifier name) {
    return name_question("NPN_HasProperty", npp, object, name, &NPClass::hasProperty,
                         &page_access::has_property);
}

bool has_method(NPP npp, NPObject* object, NPIdentifier name) {
    return name_question("NPN_HasMethod", npp, object, name, &NPClass::hasMethod,
                         &page_access::has_method);
}

bool enumerate(NPP npp, NPObject* object, NPIdentifier** names, uint32_t* count) {
    return guarded("NPN_Enumerate", false, [&] {
        browser& b = host();
        if (b.trace().enabled()) trace(b, "NPN_Enumerate", pointer_text(object));
        object_record* record = object_call(b, "NPN_Enumerate", npp, object, nullptr);
        if (!record || !names || !count) return false;
        if (record->kind == object_kind::plugin) {
            const instance_call into_instance(b, record->npp);
            // The version is tested before the field is read: a class built for an older structure
            // version ends before enumerate, and reading it would go past the end of the module's
            // memory.
            return NP_CLASS_STRUCT_VERSION_HAS_ENUM(object->_class) && object->_class->enumerate &&
                   object->_class->enumerate(object, names, count);
        }
        return b.access().enumerate(*record, names, count);
    });
}

bool construct(NPP npp, NPObject* object, const NPVariant* args, uint32_t count,
               NPVariant* result) {
    return guarded("NPN_Construct", false, [&] {
        browser& b = host();
        if (b.trace().enabled())
            trace(b, "NPN_Construct",
                  pointer_text(object) + ", " + std::to_string(count) + " arguments");
        object_record* record = object_call(b, "NPN_Construct", npp, object, result);
        if (!record) return false;
        if (record->kind == object_kind::plugin) {
            const instance_call into_instance(b, record->npp);
            // The constructor slot was added to NPClass later still and has its own version test,
            // needed for the same reason as in enumerate().
            return NP_CLASS_STRUCT_VERSION_HAS_CTOR(object->_class) && object->_class->construct &&
                   object->_class->construct(object, args, count, result);
        }
        return b.access().construct(*record, args, count, result);
    });
}

// --- the main loop ---

// The cross-thread slot is a trap: the module carries its calls to the main thread itself. Its
// use is reported, and the call is still delivered, on the main loop.
void plugin_thread_async_call(NPP npp, void (*function)(void*), void* data) {
    guarded_void("NPN_PluginThreadAsyncCall", [&] {
        browser& b = host();
        if (b.trace().enabled())
            trace(b, "NPN_PluginThreadAsyncCall", pointer_text(npp) + ", " + pointer_text(data));
        // Reported from every thread, the main one included. The instance is not checked at this
        // point because the instance table belongs to the main thread.
        b.breaches().report("NPN_PluginThreadAsyncCall",
                            "the cross-thread slot is used; the module has its own queue");
        if (!function) return;
        // The three values are captured by copy, since this call has long returned when the main
        // loop runs the function.
        post_to_main_loop([npp, function, data] {
            // A guard of its own: the outer one ends with the posting call and would not catch
            // what the function throws on delivery.
            guarded_void("NPN_PluginThreadAsyncCall", [&] {
                browser& main = host();
                // The instance may have been destroyed between posting and delivery. Then the
                // function is not run, which is reported, and whatever `data` points to is left to
                // the module.
                if (!live_instance(main, "NPN_PluginThreadAsyncCall (delivery)", npp)) return;
                if (main.trace().enabled())
                    trace(main, "async call", pointer_text(npp) + ", " + pointer_text(data));
                function(data);
            });
        });
    });
}

uint32_t schedule_timer(NPP npp, uint32_t interval, NPBool repeat,
                        void (*function)(NPP, uint32_t)) {
    return guarded("NPN_ScheduleTimer", uint32_t(0), [&]() -> uint32_t {
        browser& b = host();
        if (b.trace().enabled())
            trace(b, "NPN_ScheduleTimer",
                  pointer_text(npp) + ", " + std::to_string(interval) +
                      (repeat ? " ms, repeat" : " ms"));
        // 0 is the failure answer for every refused call, so the module has to treat it as "no
        // timer".
        if (!enter(b, "NPN_ScheduleTimer", npp)) return 0;
        if (!function) {
            b.breaches().report("NPN_ScheduleTimer", "passes a null timer function");
            return 0;
        }
        // The timer is tied to the instance as well as to its id, and both are needed again to
        // stop it. The comparison turns any nonzero NPBool into true.
        return b.module_timers().schedule(npp, interval, repeat != 0, function);
    });
}

void unschedule_timer(NPP npp, uint32_t id) {
    guarded_void("NPN_UnscheduleTimer", [&] {
        browser& b = host();
        if (b.trace().enabled())
            trace(b, "NPN_UnscheduleTimer", pointer_text(npp) + ", " + std::to_string(id));
        if (enter(b, "NPN_UnscheduleTimer", npp)) b.module_timers().unschedule(npp, id);
    });
}

// --- what this host does not offer ---

NPError pop_up_context_menu(NPP npp, NPMenu*) {
    // This entry and the four after it check the thread and the instance for the reports, then
    // refuse; their out parameters are not written.
    enter(host(), "NPN_PopUpContextMenu", npp);
    return NPERR_GENERIC_ERROR;
}

NPBool convert_point(NPP npp, double, double, NPCoordinateSpace, double*, double*,
                     NPCoordinateSpace) {
    enter(host(), "NPN_ConvertPoint", npp);
    return false;
}

NPBool handle_event(NPP npp, void*, NPBool) {
    enter(host(), "NPN_HandleEvent", npp);
    return false;
}

NPBool unfocus_instance(NPP npp, NPFocusDirection) {
    enter(host(), "NPN_UnfocusInstance", npp);
    return false;
}

void url_redirect_response(NPP npp, void*, NPBool) {
    enter(host(), "NPN_URLRedirectResponse", npp);
}

}  // namespace

// Builds the table by value, so the caller owns its copy and can change it without affecting
// another.
NPNetscapeFuncs browser_functions() {
    // Zeroed first, so a slot that gets no assignment below is null, which a module can test for,
    // and not a random address.
    NPNetscapeFuncs table{};
    // The size and the version tell the module which slots it may read. The version holds the
    // major number in the high byte and the minor in the low one: 1 and 2 would give 256 + 2 =
    // 258.
    table.size = sizeof(NPNetscapeFuncs);
    table.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    table.geturl = get_url;
    table.posturl = post_url;
    table.requestread = request_read;
    table.newstream = new_stream;
    table.write = write_stream;
    table.destroystream = destroy_stream;
    table.status = status;
    table.uagent = user_agent_entry;
    table.memalloc = mem_alloc;
    table.memfree = mem_free;
    table.memflush = mem_flush;
    table.reloadplugins = reload_plugins;
    table.getJavaEnv = get_java_env;
    table.getJavaPeer = get_java_peer;
    table.geturlnotify = get_url_notify;
    table.posturlnotify = post_url_notify;
    table.getvalue = get_value;
    table.setvalue = set_value;
    table.invalidaterect = invalidate_rect;
    table.invalidateregion = invalidate_region;
    table.forceredraw = force_redraw;
    table.getstringidentifier = get_string_identifier;
    table.getstringidentifiers = get_string_identifiers;
    table.getintidentifier = get_int_identifier;
    table.identifierisstring = identifier_is_string;
    table.utf8fromidentifier = utf8_from_identifier;
    table.intfromidentifier = int_from_identifier;
    table.createobject = create_object;
    table.retainobject = retain_object;
    table.releaseobject = release_object;
    table.invoke = invoke;
    table.invokeDefault = invoke_default;
    table.evaluate = evaluate;
    table.getproperty = get_property;
    table.setproperty = set_property;
    // This slot and the next two have the same function type, so the compiler would accept them
    // swapped; the pairing has to be checked by eye.
    table.removeproperty = remove_property;
    table.hasproperty = has_property;
    table.hasmethod = has_method;
    table.releasevariantvalue = release_variant_value;
    table.setexception = set_exception;
    table.pushpopupsenabledstate = push_popups_enabled_state;
    table.poppopupsenabledstate = pop_popups_enabled_state;
    table.enumerate = enumerate;
    table.pluginthreadasynccall = plugin_thread_async_call;
    table.construct = construct;
    table.getvalueforurl = get_value_for_url;
    table.setvalueforurl = set_value_for_url;
    table.getauthenticationinfo = get_authentication_info;
    table.scheduletimer = schedule_timer;
    table.unscheduletimer = unschedule_timer;
    table.popupcontextmenu = pop_up_context_menu;
    table.convertpoint = convert_point;
    table.handleevent = handle_event;
    table.unfocusinstance = unfocus_instance;
    table.urlredirectresponse = url_redirect_response;
    return table;
}

}  // namespace tirov_host
