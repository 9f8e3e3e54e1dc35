/*
 * Turns one plug-in element into the arguments and window of an NPAPI instance and makes the NPP
 * calls for it, tracing them on request. The constructor copies attributes and parameters and
 * sizes the window; create then passes the texts to NPP_New. make_canvas puts a context behind the
 * window's pointer, so it comes before set_window and draw. The module receives pointers to
 * members such as m_npp, m_window and the strings, so these must keep their addresses while the
 * instance exists.
 */
#include "host/plugin_instance.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/call_trace.h"
#include "host/gumbo_document.h"
#include "host/pointer_text.h"

namespace tirov_host {

namespace {

// Reads the leading whole number: "400px" gives 400. A missing attribute, no digits, 0, negatives
// and 65536 or more give the fallback. The upper bound keeps both sizes within the uint16_t fields
// of clipRect.
uint32_t dimension(const GumboNode* element, const char* name, uint32_t fallback) {
    const char* text = gumbo_document::attribute(element, name);
    if (!text) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && value > 0 && value < 65536 ? static_cast<uint32_t>(value) : fallback;
}

}  // namespace

plugin_instance::plugin_instance(const GumboNode* element, std::string mime_type,
                                 unsigned number)
    : m_element(element), m_mime_type(std::move(mime_type)) {
    const std::string tag = gumbo_document::tag_name(element);
    const char* id = gumbo_document::attribute(element, "id");
    m_name = "instance " + std::to_string(number) + " (<" + tag +
             (id ? std::string(" id=") + id : std::string()) + ">)";

    // As browsers pass them: the element's attributes; for <object> a "PARAM" entry without a
    // value, then the <param> children.
    const GumboVector& attributes = element->v.element.attributes;
    for (unsigned i = 0; i < attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(attributes.data[i]);
        m_names.push_back(a->name);
        m_values.push_back(a->value);
        m_has_value.push_back(true);
    }
    // The three vectors grow together, so an index means the same entry in each. An object element
    // with a type attribute and one param named a gives type, PARAM, a.
    if (tag == "object") {
        m_names.push_back("PARAM");
        m_values.push_back("");
        m_has_value.push_back(false);
        const GumboVector& children = element->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type != GUMBO_NODE_ELEMENT || child->v.element.tag != GUMBO_TAG_PARAM)
                continue;
            const char* name = gumbo_document::attribute(child, "name");
            const char* value = gumbo_document::attribute(child, "value");
            // A param without a name is skipped; one without a value passes an empty text, not
            // null.
            if (!name) continue;
            m_names.push_back(name);
            m_values.push_back(value ? value : "");
            m_has_value.push_back(true);
        }
    }

    // The module's window handle is the address of m_cg_context, whose context is null until
    // make_canvas fills it in.
    m_window.window = &m_cg_context;
    m_window.width = dimension(element, "width", 300);
    m_window.height = dimension(element, "height", 150);
    // NPRect is top, left, bottom, right, so height comes before width: 300x150 gives 0, 0, 150,
    // 300.
    m_window.clipRect = NPRect{0, 0, static_cast<uint16_t>(m_window.height),
                               static_cast<uint16_t>(m_window.width)};
    m_window.type = NPWindowTypeDrawable;
}

NPError plugin_instance::create(const NPPluginFuncs& funcs, call_trace& trace) {
    std::vector<char*> argn;
    std::vector<char*> argv;
    // The pointer arrays last for this call, while the texts belong to the instance. &text[0] of
    // an empty text points at its terminator, so an empty value differs from the null of the PARAM
    // entry.
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        argn.push_back(&m_names[i][0]);
        argv.push_back(m_has_value[i] ? &m_values[i][0] : nullptr);
    }
    m_state = state::live;
    if (trace.enabled())
        trace.print("NPP_New(\"" + m_mime_type + "\", npp=" + pointer_text(&m_npp) +
                    ", NP_EMBED, argc=" + std::to_string(argn.size()) + ")");
    return funcs.newp(&m_mime_type[0], &m_npp, NP_EMBED, static_cast<int16_t>(argn.size()),
                      argn.data(), argv.data(), nullptr);
}

void plugin_instance::make_canvas() {
    const uint32_t largest = 8192;  // 256 MB of pixels
    // Thrown before anything is stored, so the canvas and the module's context stay as they were.
    // 8192 itself is allowed.
    if (m_window.width > largest || m_window.height > largest)
        throw std::runtime_error("no drawing area larger than " + std::to_string(largest) +
                                 " pixels: " + std::to_string(m_window.width) + "x" +
                                 std::to_string(m_window.height));
    m_canvas = std::make_unique<CGRecordingContext>(static_cast<int>(m_window.width),
                                                    static_cast<int>(m_window.height));
    m_cg_context.context = m_canvas->get();
}

void plugin_instance::set_window(const NPPluginFuncs& funcs, call_trace& trace) {
    // The entry is optional for a module: without it nothing is called or traced.
    if (!funcs.setwindow) return;
    if (trace.enabled())
        trace.print("NPP_SetWindow(npp=" + pointer_text(&m_npp) + ", " +
                    std::to_string(m_window.width) + "x" + std::to_string(m_window.height) + ")");
    funcs.setwindow(&m_npp, &m_window);
}

int16_t plugin_instance::draw(const NPPluginFuncs& funcs, call_trace& trace, const NPRect& area) {
    NPCocoaEvent event;
    std::memset(&event, 0, sizeof event);
    event.type = NPCocoaEventDrawRect;
    event.data.draw.context = m_canvas->get();
    // Edges become origin and size: top 10, left 20, bottom 60, right 120 gives x 20, y 10, width
    // 100, height 50.
    event.data.draw.x = area.left;
    event.data.draw.y = area.top;
    event.data.draw.width = area.right - area.left;
    event.data.draw.height = area.bottom - area.top;
    if (trace.enabled())
        trace.print("NPP_HandleEvent(npp=" + pointer_text(&m_npp) + ", NPCocoaEventDrawRect " +
                    std::to_string(area.left) + "," + std::to_string(area.top) + " " +
                    std::to_string(area.right - area.left) + "x" +
                    std::to_string(area.bottom - area.top) + ")");
    const int16_t handled = funcs.event(&m_npp, &event);
    // What the module drew, also outside draw requests (into the context of NPP_SetWindow).
    if (trace.enabled())
        for (const CGRecordingContext::Operation& op : m_canvas->operations())
            trace.print("draw: " + CGRecordingContext::describe(op));
    // Cleared with or without a trace, so the list does not grow and the next draw reports just
    // what is new.
    m_canvas->clearOperations();
    return handled;
}

NPObject* plugin_instance::scriptable(const NPPluginFuncs& funcs, call_trace& trace) {
    if (trace.enabled())
        trace.print("NPP_GetValue(npp=" + pointer_text(&m_npp) +
                    ", NPPVpluginScriptableNPObject)");
    // Stays null when the module answers success without storing an object. After an error,
    // whatever it stored is ignored.
    NPObject* object = nullptr;
    if (!funcs.getvalue ||
        funcs.getvalue(&m_npp, NPPVpluginScriptableNPObject, &object) != NPERR_NO_ERROR)
        return nullptr;
    return object;
}

NPError plugin_instance::destroy(const NPPluginFuncs& funcs, call_trace& trace,
                                 NPSavedData** saved) {
    if (trace.enabled()) trace.print("NPP_Destroy(npp=" + pointer_text(&m_npp) + ")");
    const NPError destroyed = funcs.destroy(&m_npp, saved);
    // The state changes whatever NPP_Destroy answered; the answer is just passed on.
    m_state = state::destroyed;
    return destroyed;
}

}  // namespace tirov_host
