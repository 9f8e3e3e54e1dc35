/*
 * Adds the CoreGraphics context and native window to the base window, and can draw a frame-rate
 * label over the plug-in's picture. SetWindow takes a new context first and then lets the base
 * class look for changes in geometry. SendEvent lets the observers draw first and puts the label
 * on top, using the context carried by the draw event rather than the stored one.
 */
#include "PluginCore/Mac/PluginWindowMacCG.h"

#include <cstdio>
#include <cstring>

#include "CoreGraphics/CoreGraphics.h"
#include "CoreServices/CoreServices.h"
#include "PluginCore/PluginEvents/DrawingEvents.h"
#include "PluginCore/PluginEvents/GeneralEvents.h"
#include "PluginCore/PluginEvents/MacEventCocoa.h"

namespace PF {

namespace {

const size_t max_frame_stamps = 100;

uint64_t now_microseconds() {
    UnsignedWide now{};
    Microseconds(&now);
    // The high half is widened before the shift, which a 32-bit value could not take: hi 1 and lo
    // 5 give 4294967301.
    return (static_cast<uint64_t>(now.hi) << 32) | now.lo;
}

}  // namespace

PluginWindowMacCG::PluginWindowMacCG() {}

PluginWindowMacCG::~PluginWindowMacCG() {}

NPError PluginWindowMacCG::SetWindow(NPWindow* window) {
    if (window) {
        const auto* cg = static_cast<const NP_CGContext*>(window->window);
        if (cg && (cg->context != m_cgContext || cg->window != m_nsWindow)) {
            m_cgContext = cg->context;
            m_nsWindow = cg->window;
            // Geometry is stored silently so that ChangedEvent handlers already see it. The base
            // call below then finds nothing different, and one ChangedEvent stands for the resize
            // and clip events too.
            storeGeometry(*window);
            ChangedEvent changed;
            SendEvent(&changed);
        }
    }
    return PluginWindowMac::SetWindow(window);
}

int32_t PluginWindowMacCG::getDrawingModel() const {
    return NPDrawingModelCoreGraphics;
}

void* PluginWindowMacCG::getDrawingPrimitive() const {
    return m_cgContext;
}

void* PluginWindowMacCG::getWindowRef() const {
    return m_nsWindow;
}

bool PluginWindowMacCG::SendEvent(PluginEvent* event) {
    const bool handled = PluginWindowMac::SendEvent(event);
    if (getShowDrawingModel() && event) {
        if (const auto* draw = dynamic_cast<const CoreGraphicsDraw*>(event)) {
            DrawLabel(draw->context, draw->bounds);
        } else if (const auto* cocoa = dynamic_cast<const MacEventCocoa*>(event)) {
            // An unhandled raw draw record gets no label here, because its translation follows as
            // a CoreGraphicsDraw and is labelled above; labelling both would count the frame
            // twice.
            if (handled && MacEventCocoa::typeOf(cocoa->nativeEvent) == NPCocoaEventDrawRect)
                DrawLabel(cocoa->nativeEvent.data.draw.context, getWindowPosition());
        }
    }
    return handled;
}

void PluginWindowMacCG::DrawLabel(CGContextRef context, const Rect&) {
    if (!context) return;
    // Newest in front, oldest at the back: past 100 stamps the oldest goes, so the rate follows
    // recent frames only.
    m_frameStamps.push_front(now_microseconds());
    if (m_frameStamps.size() > max_frame_stamps) m_frameStamps.pop_back();
    const double count = static_cast<double>(m_frameStamps.size());
    const double span = static_cast<double>(m_frameStamps.front() - m_frameStamps.back());

    // Lets the restore at the end give the colours and font back to whoever draws next in this
    // context.
    CGContextSaveGState(context);
    CGContextSetRGBFillColor(context, 0, 0, 0, 1);
    CGContextFillRect(context, CGRectMake(0, 0, 400, 24));

    // A single stamp has no span: the rate is infinite, and the label says so.
    const float rate = static_cast<float>(count / (span / 1000000.0));
    char text[64];
    std::snprintf(text, sizeof text, "CoreGraphics %.01f fps #%lld", static_cast<double>(rate),
                  static_cast<long long>(m_labelCount++));

    CGContextSetRGBStrokeColor(context, 0, 1, 0, 1);
    CGContextSetRGBFillColor(context, 0, 1, 0, 1);
    // Mirrors the glyphs vertically, since the browser's context has its y axis pointing down and
    // the text would otherwise stand on its head.
    CGContextSetTextMatrix(context, CGAffineTransformMake(1, 0, 0, -1, 0, 0));
    CGContextSelectFont(context, "Helvetica", 24, kCGEncodingMacRoman);
    CGContextShowTextAtPoint(context, 0, 19, text, std::strlen(text));
    CGContextRestoreGState(context);
}

}  // namespace PF
