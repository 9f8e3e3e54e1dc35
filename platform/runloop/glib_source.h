#pragma once

#include <chrono>
#include <functional>

typedef struct _GSource GSource;

namespace tirov {
namespace platform {

// One GLib source attached to the default main context, with a callback of ours; the only
// owner of its reference. The callback runs on the thread that runs the default context (the
// browser's main thread) and answers whether the source stays attached; an exception from it
// is caught (it must not unwind through GLib), reported (report_sink: the module's log), and
// detaches the source.
//
// Any thread may create and destroy one. Destroying it detaches the source: the callback never
// runs again, and one that is running on the main thread meanwhile completes on its own copy.
class glib_source {
public:
    typedef std::function<bool()> callback;

    // Takes over `source`, a new reference (g_idle_source_new, g_timeout_source_new...).
    glib_source(GSource* source, callback on_dispatch);
    ~glib_source();
    glib_source(const glib_source&) = delete;
    glib_source& operator=(const glib_source&) = delete;

    // New sources for the constructor: an idle source, and a timeout source of `interval`
    // (negative counts as 0).
    static GSource* new_idle();
    static GSource* new_timeout(std::chrono::milliseconds interval);

    // Attaches `source` for one dispatch and lets it go: the context alone owns it from then on.
    static void attach_once(GSource* source, std::function<void()> task);

private:
    GSource* m_source;
};

}  // namespace platform
}  // namespace tirov
