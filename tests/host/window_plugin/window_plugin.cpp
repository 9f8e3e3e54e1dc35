// A test plug-in for the host's drawing road: each instance sets itself up as the Mac instance
// of the real module does (drawing and event models negotiated, the CoreGraphics window and the
// Cocoa event translator made and joined), with an observer that paints the area blue. Params:
//   showdrawingmodel  the frame-rate label ("0": off)
//   autoinvalidate    repaint every that many seconds
//   timer             a one-shot browser timer whose event asks for a repaint
//   worker            a repaint asked for from a worker thread
// The browser calls of the window go through the MacPluginHost and BrowserHost below, over the
// browser's table.
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "CoreGraphics/CoreGraphics.h"
#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/FactoryBase.h"
#include "PluginCore/Mac/OneShotManager.h"
#include "PluginCore/Mac/PluginEventMacCocoa.h"
#include "PluginCore/Mac/PluginWindowMacCG.h"
#include "PluginCore/PluginEvents/DrawingEvents.h"
#include "PluginCore/PluginEvents/GeneralEvents.h"
#include "npapi/npapi_functions.h"

namespace {

NPNetscapeFuncs g_browser;  // the browser's table, as far as its size covers

// The browser of one instance. Calls queued for the main thread go through the instance's own
// main-thread queue, as in the real module: the queue is dropped when the instance goes, so a
// call that the shut-down already ran or freed never runs again.
class window_host : public PF::BrowserHost, public PF::MacPluginHost {
public:
    explicit window_host(NPP npp) : m_npp(npp) {}
    // The instance goes: no browser function is called for it from now on.
    void shutdown() override {
        m_npp = nullptr;
        PF::BrowserHost::shutdown();
    }

    NPError GetValue(NPNVariable variable, void* value) const override {
        return m_npp ? g_browser.getvalue(m_npp, variable, value) : NPERR_GENERIC_ERROR;
    }
    NPError SetValue(NPPVariable variable, void* value) const override {
        return m_npp ? g_browser.setvalue(m_npp, variable, value) : NPERR_GENERIC_ERROR;
    }
    void InvalidateRect(NPRect* rect) const override {
        if (m_npp) g_browser.invalidaterect(m_npp, rect);
    }
    void InvalidateRect2(const NPRect& rect) const override {
        NPRect copy = rect;
        InvalidateRect(&copy);
    }
    uint32_t ScheduleTimer(uint32_t interval, NPBool repeat, TimerFunc func) const override {
        return m_npp ? g_browser.scheduletimer(m_npp, interval, repeat, func) : 0;
    }
    void UnscheduleTimer(uint32_t id) const override {
        if (m_npp) g_browser.unscheduletimer(m_npp, id);
    }

    // The page is not reached from here.
    void* getContextID() const override { return m_npp; }
    PF::DOM::DocumentPtr getDOMDocument() override { return PF::DOM::DocumentPtr(); }
    PF::DOM::WindowPtr getDOMWindow() override { return PF::DOM::WindowPtr(); }
    PF::DOM::ElementPtr getDOMElement() override { return PF::DOM::ElementPtr(); }
    PF::JSObjectPtr getDOMWindowObject() override { return PF::JSObjectPtr(); }
    using PF::BrowserHost::evaluateJavaScript;
    void evaluateJavaScript(const std::string&) override {}
    void DoDeferredRelease() override {}
    bool DetectProxySettings(std::map<std::string, std::string>&, const std::string&) override {
        return false;
    }

protected:
    bool _scheduleAsyncCall(void (*func)(void*), void* userData) const override {
        if (!m_npp) return false;
        PF::OneShotManager::getInstance().npp_scheduleAsyncCallback(m_npp, func, userData);
        return true;
    }
    PF::BrowserStreamPtr _createStream(const PF::BrowserStreamRequest&) override {
        return PF::BrowserStreamPtr();
    }
    PF::BrowserStreamPtr _createUnsolicitedStream(const PF::BrowserStreamRequest&) override {
        return PF::BrowserStreamPtr();
    }

private:
    NPP m_npp;  // main thread only
};

// What the plug-in itself draws: its area in blue. A timer event asks for a repaint.
class painter : public PF::PluginEventSink {
public:
    bool HandleEvent(PF::PluginEvent* event, PF::PluginEventSource* source) override {
        if (const auto* draw = dynamic_cast<PF::CoreGraphicsDraw*>(event)) {
            const PF::Rect& clip = draw->clip;
            CGContextSetRGBFillColor(draw->context, 0.2, 0.4, 0.8, 1);
            CGContextFillRect(draw->context, CGRectMake(clip.left, clip.top, clip.right - clip.left,
                                                        clip.bottom - clip.top));
            return true;
        }
        if (event->is<PF::TimerEvent>()) {
            static_cast<PF::PluginWindow*>(source)->InvalidateWindow();
            return true;
        }
        return false;
    }
};

struct instance_data {
    boost::shared_ptr<window_host> host;
    boost::shared_ptr<PF::PluginWindowMac> window;
    boost::shared_ptr<PF::PluginEventMac> translator;
    boost::shared_ptr<painter> sink = boost::make_shared<painter>();
    std::map<std::string, std::string> params;
    bool placed = false;
};

instance_data* data_of(NPP npp) {
    return npp ? static_cast<instance_data*>(npp->pdata) : nullptr;
}

void timer_callback(NPP npp, uint32_t) {
    instance_data* data = data_of(npp);
    if (data && data->window) data->window->handleTimerEvent();
}

NPError npp_new(NPMIMEType, NPP npp, uint16_t, int16_t argc, char* argn[], char* argv[],
                NPSavedData*) {
    auto* data = new instance_data();
    npp->pdata = data;
    for (int16_t i = 0; i < argc; ++i)
        if (argv[i]) data->params[argn[i]] = argv[i];
    PF::OneShotManager::getInstance().npp_register(npp);
    data->host = boost::make_shared<window_host>(npp);

    const auto preference = data->params.find("drawingmodel");
    const int32_t drawing =
        preference == data->params.end()
            ? PF::PluginWindowMac::initPluginWindowMac(*data->host)
            : PF::PluginWindowMac::initPluginWindowMac(*data->host, preference->second);
    const int32_t events = PF::PluginEventMac::initPluginEventMac(*data->host, drawing);
    data->translator = PF::PluginEventMac::createPluginEventMac(events);
    data->window = PF::PluginWindowMac::createPluginWindowMac(drawing);
    if (data->window) {
        data->window->setHost(data->host, data->host);
        data->window->setTimerCallback(&timer_callback);
        if (data->translator) data->translator->setPluginWindow(data->window);
        data->window->setEventTranslator(data->translator);
        const auto label = data->params.find("showdrawingmodel");
        if (label != data->params.end() && label->second != "0")
            data->window->setShowDrawingModel(true);
        data->window->AttachObserver(data->sink);
    }
    return NPERR_NO_ERROR;
}

NPError npp_destroy(NPP npp, NPSavedData**) {
    instance_data* data = data_of(npp);
    if (!data) return NPERR_INVALID_INSTANCE_ERROR;
    if (data->window) data->window->StopAutoInvalidate();
    data->host->shutdown();
    PF::OneShotManager::getInstance().npp_unregister(npp);
    npp->pdata = nullptr;
    delete data;
    return NPERR_NO_ERROR;
}

NPError npp_set_window(NPP npp, NPWindow* window) {
    instance_data* data = data_of(npp);
    if (!data || !data->window) return NPERR_NO_ERROR;
    const NPError result = data->window->SetWindow(window);
    if (data->placed) return result;
    data->placed = true;
    const auto has = [data](const char* name) { return data->params.count(name) != 0; };
    if (has("autoinvalidate"))
        data->window->StartAutoInvalidate(std::atof(data->params["autoinvalidate"].c_str()));
    if (has("timer")) data->window->scheduleTimer(20, false);
    if (has("worker")) {
        const boost::shared_ptr<PF::PluginWindowMac> shared = data->window;
        std::thread([shared] { shared->InvalidateWindow(); }).join();
    }
    return result;
}

int16_t npp_handle_event(NPP npp, void* event) {
    instance_data* data = data_of(npp);
    return data && data->translator ? data->translator->HandleEvent(event) : 0;
}

// Nothing asks this factory for a plug-in core: the instance above stands in for one.
class window_factory : public PF::FactoryBase {
public:
    PF::PluginCorePtr createPlugin(const std::string&) override { return PF::PluginCorePtr(); }
};

}  // namespace

// The logging facade asks the plug-in's factory for its set-up: none here.
PF::FactoryBasePtr getFactoryInstance() {
    static const PF::FactoryBasePtr factory = boost::make_shared<window_factory>();
    return factory;
}

extern "C" {

NP_EXPORT(NPError) NP_GetEntryPoints(NPPluginFuncs* funcs) {
    funcs->newp = npp_new;
    funcs->destroy = npp_destroy;
    funcs->setwindow = npp_set_window;
    funcs->event = npp_handle_event;
    return NPERR_NO_ERROR;
}

NP_EXPORT(NPError) NP_Initialize(NPNetscapeFuncs* browser) {
    std::memset(&g_browser, 0, sizeof g_browser);
    std::memcpy(&g_browser, browser, std::min<std::size_t>(browser->size, sizeof g_browser));
    PF::Log::initLogging();
    return NPERR_NO_ERROR;
}

NP_EXPORT(NPError) NP_Shutdown() {
    PF::Log::stopLogging();
    return NPERR_NO_ERROR;
}
}
