#pragma once

#include <boost/shared_ptr.hpp>

#include "PluginCore/PluginCore.h"

namespace PF {
class AttachedEvent;
class DetachedEvent;
class MouseDownEvent;
class MouseMoveEvent;
class MouseUpEvent;
class PluginWindow;
}  // namespace PF

// The plug-in core of one instance: makes the scripting object tirovAPI when the framework
// first asks for the root object, and otherwise keeps the framework's defaults. It draws nothing
// and handles no input: every window event is reported as not handled.
//
// The audio engine and the uploads start with the module and end at its shut-down as the parts
// of the plug-in's work (tirov_shutdown_parts); once they have ended, PortAudio is stopped
// (StaticDeinitialize). Main thread only.
class tirovPlugin : public PF::PluginCore {
public:
    // Log "entered" and warn of the trusted patterns that name a path (trusted_pattern);
    // StaticDeinitialize then stops the audio system, whose failures pass on.
    static void StaticInitialize();
    static void StaticDeinitialize();

    tirovPlugin();
    // Lets go of the root object first, then of the objects the host keeps for the browser.
    ~tirovPlugin() override;

    bool HandleEvent(PF::PluginEvent* event, PF::PluginEventSource* source) override;
    void onPluginReady() override;
    void shutdown() override;
    // A new tirovAPI of this plug-in and its host; boost::bad_weak_ptr when no shared pointer
    // owns this plug-in.
    PF::JSAPIPtr createJSAPI() override;
    // Never windowless, whatever the parameters say.
    bool isWindowless() override;

    virtual bool onMouseDown(PF::MouseDownEvent* event, PF::PluginWindow* window);
    virtual bool onMouseUp(PF::MouseUpEvent* event, PF::PluginWindow* window);
    virtual bool onMouseMove(PF::MouseMoveEvent* event, PF::PluginWindow* window);
    virtual bool onWindowAttached(PF::AttachedEvent* event, PF::PluginWindow* window);
    virtual bool onWindowDetached(PF::DetachedEvent* event, PF::PluginWindow* window);
};

typedef boost::shared_ptr<tirovPlugin> tirovPluginPtr;
