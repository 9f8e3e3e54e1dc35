#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gumbo.h>

#include "CoreGraphics/CGRecordingContext.h"
#include "npapi/npapi_functions.h"

namespace tirov_host {

class call_trace;

// One plug-in element of the page and the instance made for it: its NPP, the argument arrays
// of NPP_New, its window, the drawing and event models it chose and what it asked to redraw.
// Main thread only.
class plugin_instance {
public:
    enum class state { created, live, destroyed };

    plugin_instance(const GumboNode* element, std::string mime_type, unsigned number);
    plugin_instance(const plugin_instance&) = delete;
    plugin_instance& operator=(const plugin_instance&) = delete;

    NPP npp() { return &m_npp; }
    const GumboNode* element() const { return m_element; }
    state current() const { return m_state; }
    // "instance 1 (<object id=rec>)": names the instance in messages.
    const std::string& name() const { return m_name; }

    // NPP_New with the element's arguments; the instance is live from before NPP_New (the
    // module calls back during it) until NPP_Destroy returns.
    NPError create(const NPPluginFuncs& funcs, call_trace& trace);
    // With the CoreGraphics drawing model: the area the instance draws into, white, of the
    // element's size, given to the module in NP_CGContext and in draw requests. Call before
    // set_window. std::runtime_error when it cannot be made (a size beyond 8192 pixels, cairo
    // refusing); the instance then draws nowhere.
    void make_canvas();
    // NPP_SetWindow with the element's size and position 0, 0.
    void set_window(const NPPluginFuncs& funcs, call_trace& trace);
    // NPP_HandleEvent with a Cocoa draw request of `area` (in the instance's coordinates) and
    // the canvas's context; what the module drew meanwhile goes to the trace. Needs a canvas.
    int16_t draw(const NPPluginFuncs& funcs, call_trace& trace, const NPRect& area);
    // Null without a canvas.
    CGRecordingContext* canvas() { return m_canvas.get(); }
    // The whole area: 0, 0, height, width.
    NPRect area() const { return m_window.clipRect; }
    // NPP_GetValue for the scriptable object: the object with its reference, or null.
    NPObject* scriptable(const NPPluginFuncs& funcs, call_trace& trace);
    // NPP_Destroy; the saved data the module hands back is stored for the caller to free.
    NPError destroy(const NPPluginFuncs& funcs, call_trace& trace, NPSavedData** saved);
    void mark_destroyed() { m_state = state::destroyed; }
    // Its destruction is under way (browser::destroy_instance): NPP_Destroy is due, running or
    // done. It is going too.
    bool destroy_started() const { return m_destroy_started; }
    void mark_destroy_started() { m_going = m_destroy_started = true; }

    // The calls into the instance on the stack (instance_call): NPP entries, NPClass entries of
    // its objects, its browser timers. leave_call answers how many are left.
    unsigned calls_in_progress() const { return m_calls; }
    void enter_call() { ++m_calls; }
    unsigned leave_call() { return --m_calls; }
    // Its element has left the page: its destruction is under way, or waits for the calls on
    // the stack to return. The instance stays live for the interface until NPP_Destroy returns.
    bool going() const { return m_going; }
    void mark_going() { m_going = true; }

    // Models the module set with NPN_SetValue (-1: none yet).
    int drawing_model = -1;
    int event_model = -1;
    // NPN_InvalidateRect, NPN_InvalidateRegion and NPN_ForceRedraw, counted; the last rectangle.
    unsigned invalidations = 0;
    NPRect last_invalid_rect{0, 0, 0, 0};
    // A repaint is queued for `dirty`, the union of the areas invalidated since the last one.
    bool paint_pending = false;
    NPRect dirty{0, 0, 0, 0};

    // The engine's objects for the element: its scriptable object's proxy (null until asked
    // for) and its element object.
    void* scriptable_proxy = nullptr;
    bool scriptable_asked = false;

private:
    NPP_t m_npp{nullptr, nullptr};
    const GumboNode* m_element;
    std::string m_mime_type;
    std::string m_name;
    state m_state = state::created;
    bool m_going = false;
    bool m_destroy_started = false;
    unsigned m_calls = 0;
    std::vector<std::string> m_names;   // argn, argv storage
    std::vector<std::string> m_values;
    std::vector<bool> m_has_value;
    std::unique_ptr<CGRecordingContext> m_canvas;
    NP_CGContext m_cg_context{nullptr, nullptr};
    NPWindow m_window{};
};

}  // namespace tirov_host
