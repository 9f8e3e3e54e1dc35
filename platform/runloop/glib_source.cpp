#include "runloop/glib_source.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include "report/report_sink.h"

namespace tirov {
namespace platform {

namespace {

// The callback as GLib holds it. GLib hands a source from the thread that attaches it to the
// thread that dispatches it, and on to the thread that frees it, under locks of its own that
// ThreadSanitizer does not see; `handoffs` states the same order in a way it does see, for one
// atomic operation per step.
struct source_callback {
    explicit source_callback(glib_source::callback f) : function(std::move(f)) {}
    glib_source::callback function;
    std::atomic<unsigned> handoffs{0};
};

// GLib keeps the callback data alive while it dispatches, so a source destroyed from another
// thread meanwhile frees it only after the callback has returned.
gboolean dispatch(gpointer data) {
    source_callback& callback = *static_cast<source_callback*>(data);
    callback.handoffs.load(std::memory_order_acquire);
    gboolean keep = G_SOURCE_REMOVE;
    try {
        keep = callback.function() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    } catch (const std::exception& e) {
        report_sink::report(report_sink::error, "run loop task failed", e.what(), __FILE__,
                            __LINE__, __func__);
    } catch (...) {
        report_sink::report(report_sink::error, "run loop task failed", "unknown exception",
                            __FILE__, __LINE__, __func__);
    }
    callback.handoffs.fetch_add(1, std::memory_order_release);
    return keep;
}

void free_callback(gpointer data) {
    source_callback* callback = static_cast<source_callback*>(data);
    callback->handoffs.load(std::memory_order_acquire);
    delete callback;
}

// Gives `source` its callback and attaches it to the default main context. Attaching wakes the
// context, so a source attached from another thread runs without waiting for other events.
void attach(GSource* source, glib_source::callback on_dispatch) {
    source_callback* callback = new source_callback(std::move(on_dispatch));
    callback->handoffs.store(0, std::memory_order_release);
    g_source_set_callback(source, dispatch, callback, free_callback);
    g_source_attach(source, nullptr);
}

}  // namespace

glib_source::glib_source(GSource* source, callback on_dispatch) : m_source(source) {
    try {
        attach(m_source, std::move(on_dispatch));
    } catch (...) {
        g_source_unref(m_source);
        throw;
    }
}

glib_source::~glib_source() {
    if (!m_source) return;
    g_source_destroy(m_source);  // also when the source has detached itself: GLib allows it
    g_source_unref(m_source);
}

GSource* glib_source::new_idle() {
    return g_idle_source_new();
}

GSource* glib_source::new_timeout(std::chrono::milliseconds interval) {
    typedef std::chrono::milliseconds::rep rep;
    return g_timeout_source_new(
        static_cast<guint>(std::min<rep>(std::max<rep>(interval.count(), 0), G_MAXUINT)));
}

void glib_source::attach_once(GSource* source, std::function<void()> task) {
    glib_source once(source, [task = std::move(task)]() {
        task();
        return false;
    });
    // The context keeps its own reference; ours goes without detaching the source.
    g_source_unref(std::exchange(once.m_source, nullptr));
}

}  // namespace platform
}  // namespace tirov
