/*
 * Wraps GLib's default main context for timers and posted tasks. Each callback is a heap-allocated
 * std::function passed as user data, run by a trampoline and deleted by the destroy notifier when
 * GLib drops the source.
 */
#include "host/glib_loop.h"

#include <utility>

namespace tirov_host {

namespace {

gboolean tick_trampoline(gpointer data) {
    return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void delete_tick(gpointer data) { delete static_cast<std::function<bool()>*>(data); }

gboolean task_trampoline(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

main_loop::main_loop() : m_loop(g_main_loop_new(nullptr, FALSE)) {}

main_loop::~main_loop() { g_main_loop_unref(m_loop); }

void main_loop::run() { g_main_loop_run(m_loop); }

void main_loop::quit() { g_main_loop_quit(m_loop); }

void main_loop::drain(int limit) {
    // Stops early once an iteration finds nothing to dispatch, so a large limit does not spin.
    while (limit-- > 0 && g_main_context_iteration(nullptr, FALSE)) {
    }
}

timeout_source::timeout_source(unsigned interval_ms, std::function<bool()> tick)
    : m_source(g_timeout_source_new(interval_ms)) {
    // GLib keeps the callback alive while it runs, so the source may go from inside its tick.
    g_source_set_callback(m_source, tick_trampoline, new std::function<bool()>(std::move(tick)),
                          delete_tick);
    g_source_attach(m_source, nullptr);
}

timeout_source::~timeout_source() {
    // Destroying detaches the source from the context; the unref then gives up the reference held
    // since creation.
    g_source_destroy(m_source);
    g_source_unref(m_source);
}

int64_t monotonic_microseconds() { return g_get_monotonic_time(); }

void post_to_main_loop(std::function<void()> task) {
    // Default priority puts tasks level with the timeout sources; at idle priority, busy timers
    // could hold them back.
    g_idle_add_full(G_PRIORITY_DEFAULT, task_trampoline,
                    new std::function<void()>(std::move(task)), delete_task);
}

}  // namespace tirov_host
