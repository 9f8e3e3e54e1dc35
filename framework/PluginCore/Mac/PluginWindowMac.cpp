/*
 * Negotiates the drawing model, keeps the plug-in's geometry, and passes repaint and timer
 * requests to the browser. SetWindow compares the browser's values with the stored ones, stores
 * what changed and only then sends the event, so handlers read the new values. Repaints, whether
 * asked for directly or by the auto-invalidate timer, meet in InvalidateWindow, which picks the
 * direct call or the main-thread queue. setHost must come before repaints and browser timers can
 * have any effect, and browser timers also need setTimerCallback.
 */
#include "PluginCore/Mac/PluginWindowMac.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>

#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/FactoryBase.h"
#include "PluginCore/Mac/PluginEventMac.h"
#include "PluginCore/PluginEvents/GeneralEvents.h"
#include "runloop/run_loop_timer.h"

namespace PF {

// The auto-invalidate timer's target: it holds a plain pointer to its window, which stops the
// timer before letting the helper go.
class PluginWindowMac_helper {
public:
    void setIca(PluginWindowMac* window) { m_ica = window; }
    PluginWindowMac* ica() const { return m_ica; }
    void fired() const {
        if (m_ica) m_ica->InvalidateWindow();
    }

private:
    PluginWindowMac* m_ica = nullptr;
};

namespace {

const char* const component = "PluginCore";

// The CoreGraphics attempt: the browser supports the model and accepts it.
bool tryCoreGraphics(const MacPluginHost& host) {
    // The query must succeed and also report true: a browser may answer the call without error and
    // still say no.
    NPBool supported = false;
    if (host.GetValue(NPNVsupportsCoreGraphicsBool, &supported) != NPERR_NO_ERROR || !supported)
        return false;
    if (host.SetValue(NPPVpluginDrawingModel, reinterpret_cast<void*>(static_cast<intptr_t>(
                                                  NPDrawingModelCoreGraphics))) != NPERR_NO_ERROR)
        return false;
    Log::info(component, "NPDrawingModel=NPDrawingModelCoreGraphics", __FILE__, __LINE__, __func__);
    return true;
}

// The repaint rectangle's 16-bit edges: a larger area is repainted as far as they reach.
uint16_t edge(uint32_t length) {
    // Without the limit the cast would wrap: 70000 would become 4464 instead of 65535.
    return static_cast<uint16_t>(std::min<uint32_t>(length, 0xFFFF));
}

// The platform's timer takes any interval, at most 0 (or not a number) meaning 0.1 ms; the run
// loop counts whole milliseconds, 1 at least.
std::chrono::milliseconds timer_interval(double seconds) {
    // A NaN fails the comparison and so takes the small value too. The upper limit of 1e9 seconds
    // keeps the product within what llround can return. One thirtieth of a second gives 33 ms, and
    // 0.0001 s rounds to 0 and is raised to 1.
    const double s = seconds > 0 ? std::min(seconds, 1e9) : 0.0001;
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(s * 1000)));
}

}  // namespace

PluginWindowMac::PluginWindowMac() : m_helper(std::make_shared<PluginWindowMac_helper>()) {
    m_helper->setIca(this);
}

PluginWindowMac::~PluginWindowMac() {
    // Must come first: the timer's closure shares the helper, whose plain pointer to this window
    // is never cleared, so a timer still running could call into a destroyed window.
    StopAutoInvalidate();
    m_helper.reset();
    m_eventTranslator.reset();
    m_host.reset();
    m_browserHost.reset();
}

int32_t PluginWindowMac::initPluginWindowMac(const MacPluginHost& host) {
    if (tryCoreGraphics(host)) return NPDrawingModelCoreGraphics;
    Log::info(component, "NPDrawingModel=NONE", __FILE__, __LINE__, __func__);
    return -1;
}

int32_t PluginWindowMac::initPluginWindowMac(const MacPluginHost& host,
                                             const std::string& drawingModel) {
    // The text must match exactly; any other, the empty one included, gives -1 without a call to
    // the browser.
    if (drawingModel == "NPDrawingModelCoreGraphics")
        return tryCoreGraphics(host) ? NPDrawingModelCoreGraphics : -1;
    Log::info(component, "NPDrawingModel=NONE", __FILE__, __LINE__, __func__);
    return -1;
}

boost::shared_ptr<PluginWindowMac> PluginWindowMac::createPluginWindowMac(int32_t drawingModel) {
    if (drawingModel != NPDrawingModelCoreGraphics) return boost::shared_ptr<PluginWindowMac>();
    return boost::shared_ptr<PluginWindowMac>(getFactoryInstance()->createPluginWindowMacCG());
}

void PluginWindowMac::setHost(const BrowserHostPtr& browserHost, const MacPluginHostPtr& host) {
    m_browserHost = browserHost;
    m_host = host;
}

void PluginWindowMac::setEventTranslator(const boost::shared_ptr<PluginEventMac>& translator) {
    m_eventTranslator = translator;
}

void PluginWindowMac::setTimerCallback(MacPluginHost::TimerFunc callback) {
    m_timerCallback = callback;
}

void PluginWindowMac::InvalidateWindow() const {
    Log::trace(component, "InvalidateWindow", __FILE__, __LINE__, __func__);
    // Taken before the thread is chosen, so a queued repaint covers the size at the time of the
    // request, not the size when the task runs.
    const NPRect rect = {0, 0, edge(m_height), edge(m_width)};
    const MacPluginHostPtr host = m_host;
    if (!host || !m_browserHost) return;
    if (m_browserHost->isMainThread()) {
        NPRect invalid = rect;
        host->InvalidateRect(&invalid);
    } else {
        // The task holds its own copies of the host and the rectangle and never touches this
        // window, which may be gone by the time it runs.
        m_browserHost->ScheduleOnMainThread(host, [host, rect] { host->InvalidateRect2(rect); });
    }
}

Rect PluginWindowMac::getWindowPosition() const {
    // Each coordinate is loaded once because it serves two edges; a second load could see a newer
    // value and give a rectangle of the wrong size.
    const int32_t x = m_x;
    const int32_t y = m_y;
    // The sum is made in 64 bits because the position is signed and the length unsigned: y -10
    // with height 50 gives bottom 40.
    return Rect{y, x, static_cast<int32_t>(y + static_cast<int64_t>(m_height)),
                static_cast<int32_t>(x + static_cast<int64_t>(m_width))};
}

Rect PluginWindowMac::getWindowClipping() const {
    return Rect{m_clipTop, m_clipLeft, m_clipBottom, m_clipRight};
}

void PluginWindowMac::StartAutoInvalidate(double interval) {
    StopAutoInvalidate();
    std::ostringstream message;
    // The rate is that of the interval asked for, 0.04 giving 25fps; the timer itself runs on
    // whole milliseconds, so its real rate can differ a little.
    message << "AutoInvalidate STARTED " << 1 / interval << "fps";
    Log::info(component, message.str(), __FILE__, __LINE__, __func__);
    // The closure captures the helper rather than the window, so a reference to the timer's target
    // never keeps the window alive.
    const std::shared_ptr<PluginWindowMac_helper> helper = m_helper;
    m_timer.reset(new tirov::platform::run_loop_timer(timer_interval(interval), true,
                                                      [helper] { helper->fired(); }));
}

void PluginWindowMac::StopAutoInvalidate() {
    Log::info(component, "AutoInvalidate STOPPED", __FILE__, __LINE__, __func__);
    m_timer.reset();
}

void PluginWindowMac::storeGeometry(const NPWindow& window) {
    m_x = window.x;
    m_y = window.y;
    m_width = window.width;
    m_height = window.height;
    m_clipTop = window.clipRect.top;
    m_clipLeft = window.clipRect.left;
    m_clipBottom = window.clipRect.bottom;
    m_clipRight = window.clipRect.right;
}

NPError PluginWindowMac::SetWindow(NPWindow* window) {
    // No window counts as success and leaves the last geometry in place, without an event.
    if (!window) return NPERR_NO_ERROR;
    // A move alone also sends the ResizedEvent. The clip is compared afterwards, so a handler of
    // that event may still read the old clip.
    if (window->x != m_x || window->y != m_y || window->width != m_width ||
        window->height != m_height) {
        m_x = window->x;
        m_y = window->y;
        m_width = window->width;
        m_height = window->height;
        ResizedEvent resized;
        SendEvent(&resized);
    }
    const NPRect& clip = window->clipRect;
    if (clip.top != m_clipTop || clip.left != m_clipLeft || clip.bottom != m_clipBottom ||
        clip.right != m_clipRight) {
        m_clipTop = clip.top;
        m_clipLeft = clip.left;
        m_clipBottom = clip.bottom;
        m_clipRight = clip.right;
        ClipChangedEvent clipped;
        SendEvent(&clipped);
    }
    return NPERR_NO_ERROR;
}

NPError PluginWindowMac::GetValue(NPPVariable, void*) {
    return NPERR_NO_ERROR;
}

uint32_t PluginWindowMac::scheduleTimer(int interval, bool repeat) {
    // A negative interval has to be stopped here, since the cast below would turn -1 into
    // 4294967295 milliseconds.
    if (!m_host || !m_timerCallback || interval < 0) return 0;
    return m_host->ScheduleTimer(static_cast<uint32_t>(interval), repeat, m_timerCallback);
}

void PluginWindowMac::unscheduleTimer(uint32_t timerId) {
    if (m_host) m_host->UnscheduleTimer(timerId);
}

void PluginWindowMac::handleTimerEvent() {
    TimerEvent timer(0, nullptr);
    SendEvent(&timer);
}

}  // namespace PF
