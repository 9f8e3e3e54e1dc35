#pragma once

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "PluginCore/Mac/MacPluginHost.h"
#include "PluginCore/PluginWindow.h"
#include "ScriptingCore/BrowserHost.h"
#include "npapi/npapi_mac.h"

namespace tirov {
namespace platform {
class run_loop_timer;
}
}  // namespace tirov

namespace PF {

class PluginEventMac;
class PluginWindowMac_helper;

// The plug-in's area on the Mac: keeps the geometry and clip that the browser reports through
// NPP_SetWindow and turns their changes into window events, asks the browser to repaint (once,
// or every so often through a run-loop timer) and runs browser timers. The drawing model's
// window (PluginWindowMacCG) adds the drawing context.
//
// Made by the instance when the browser agreed on a drawing model, which then gives it the
// browser (setHost), the event translator and the frame-rate label switch.
// Threads: the browser's main thread, except InvalidateWindow (any thread).
class PluginWindowMac : public PluginWindow {
public:
    PluginWindowMac();
    // Stops auto-invalidation (logging it), then lets go of the translator and the browser.
    ~PluginWindowMac() override;

    // Drawing-model negotiation: asks the browser for the CoreGraphics model, the only one of
    // this plug-in. Answers the model agreed on, or -1 (none). With a preference, only the text
    // "NPDrawingModelCoreGraphics" asks the browser at all.
    static int32_t initPluginWindowMac(const MacPluginHost& host);
    static int32_t initPluginWindowMac(const MacPluginHost& host, const std::string& drawingModel);
    // The window for the drawing model agreed on, from the plug-in's factory: the CoreGraphics
    // window for NPDrawingModelCoreGraphics, null for any other model.
    static boost::shared_ptr<PluginWindowMac> createPluginWindowMac(int32_t drawingModel);

    // The browser of the instance: its main thread and queue, and its NPAPI calls (normally one
    // object, the instance's NPAPI host). Until it is set, invalidating and timers do nothing.
    void setHost(const BrowserHostPtr& browserHost, const MacPluginHostPtr& host);
    // Kept alive with the window.
    void setEventTranslator(const boost::shared_ptr<PluginEventMac>& translator);
    // What the browser calls when a timer of scheduleTimer fires: the instance's routing to
    // handleTimerEvent. Without it no browser timer is asked for.
    void setTimerCallback(MacPluginHost::TimerFunc callback);
    // The frame-rate label over the plug-in's drawing.
    void setShowDrawingModel(bool show) { m_showDrawingModel = show; }
    bool getShowDrawingModel() const { return m_showDrawingModel; }

    // Any thread: asks for a repaint of the whole area (0, 0, height, width) as it is now; on
    // the main thread at once, from another thread queued for the main thread.
    void InvalidateWindow() const override;
    // top y, left x, bottom y + height, right x + width.
    Rect getWindowPosition() const override;
    uint32_t getWindowWidth() const override { return m_width; }
    uint32_t getWindowHeight() const override { return m_height; }
    Rect getWindowClipping() const override;
    // Replaces the running auto-invalidation: InvalidateWindow every `interval` seconds.
    void StartAutoInvalidate(double interval) override;
    // Logs "AutoInvalidate STOPPED" whether or not a timer ran.
    void StopAutoInvalidate() override;

    // The browser's NPP_SetWindow: a changed position or size sends a ResizedEvent, then a
    // changed clip a ClipChangedEvent. Always 0.
    virtual NPError SetWindow(NPWindow* window);
    // No variable is answered (there is no layer): 0, nothing written.
    virtual NPError GetValue(NPPVariable variable, void* value);
    virtual int32_t getDrawingModel() const = 0;
    virtual void* getDrawingPrimitive() const = 0;
    virtual void* getWindowRef() const = 0;

    // A browser timer of `interval` milliseconds; its id (0: none, also for a negative interval).
    virtual uint32_t scheduleTimer(int interval, bool repeat);
    virtual void unscheduleTimer(uint32_t timerId);
    // A browser timer fired: sends a TimerEvent with id 0 and no data, whichever it was.
    virtual void handleTimerEvent();

protected:
    // Takes the window's position, size and clip without sending events.
    void storeGeometry(const NPWindow& window);

private:
    BrowserHostPtr m_browserHost;
    MacPluginHostPtr m_host;
    boost::shared_ptr<PluginEventMac> m_eventTranslator;
    MacPluginHost::TimerFunc m_timerCallback = nullptr;
    // Position and size are read by InvalidateWindow on any thread.
    std::atomic<int32_t> m_x{0};
    std::atomic<int32_t> m_y{0};
    std::atomic<uint32_t> m_width{0};
    std::atomic<uint32_t> m_height{0};
    int32_t m_clipTop = 0;
    int32_t m_clipLeft = 0;
    int32_t m_clipBottom = 0;
    int32_t m_clipRight = 0;
    std::unique_ptr<tirov::platform::run_loop_timer> m_timer;
    std::shared_ptr<PluginWindowMac_helper> m_helper;
    bool m_showDrawingModel = false;
};

typedef boost::shared_ptr<PluginWindowMac> PluginWindowMacPtr;

}  // namespace PF
