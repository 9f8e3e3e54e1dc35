/*
 * Sorts each window event by its dynamic type and passes it to the matching virtual handler, so a
 * subclass can take over one kind of event without touching the dispatch. Module-wide start and
 * stop work sits in two static functions, apart from any instance. The scripting object is built
 * from a shared pointer to the plug-in itself, so it cannot be made inside the constructor.
 */
#include "plugin/tirovPlugin.h"

#include <boost/make_shared.hpp>

#include "PluginCore/PluginEvents/AttachedEvent.h"
#include "PluginCore/PluginEvents/MouseEvents.h"
#include "PluginCore/PluginWindow.h"
#include "core/studio/studio.h"
#include "core/util/log.h"
#include "plugin/tirovAPI.h"
#include "plugin/trusted_pattern.h"

void tirovPlugin::StaticInitialize() {
    TIROV_LOG_INFO("entered");
    tirov::trusted_pattern::warn_of_wide_patterns();
}

void tirovPlugin::StaticDeinitialize() {
    TIROV_LOG_INFO("entered");
    tirov::audio::studio::deinitialize();
}

tirovPlugin::tirovPlugin() {}

tirovPlugin::~tirovPlugin() {
    m_api.reset();
    if (m_host) m_host->freeRetainedObjects();
}

bool tirovPlugin::HandleEvent(PF::PluginEvent* event, PF::PluginEventSource* source) {
    // The cast gives null for a null source and for one that is not a window, so the test below
    // turns away both.
    PF::PluginWindow* const window = dynamic_cast<PF::PluginWindow*>(source);
    if (!event || !window) return false;
    // The first matching type decides: its handler's false is returned at once, with no later cast
    // tried.
    if (auto* e = dynamic_cast<PF::MouseDownEvent*>(event)) return onMouseDown(e, window);
    if (auto* e = dynamic_cast<PF::MouseUpEvent*>(event)) return onMouseUp(e, window);
    if (auto* e = dynamic_cast<PF::MouseMoveEvent*>(event)) return onMouseMove(e, window);
    if (auto* e = dynamic_cast<PF::AttachedEvent*>(event)) return onWindowAttached(e, window);
    if (auto* e = dynamic_cast<PF::DetachedEvent*>(event)) return onWindowDetached(e, window);
    return false;
}

void tirovPlugin::onPluginReady() {}

void tirovPlugin::shutdown() {}

PF::JSAPIPtr tirovPlugin::createJSAPI() {
    // shared_from_this returns a base-class pointer, hence the downcast.
    const tirovPluginPtr self = boost::static_pointer_cast<tirovPlugin>(shared_from_this());
    return boost::make_shared<tirovAPI>(self, m_host);
}

bool tirovPlugin::isWindowless() {
    return false;
}

bool tirovPlugin::onMouseDown(PF::MouseDownEvent*, PF::PluginWindow*) {
    return false;
}

bool tirovPlugin::onMouseUp(PF::MouseUpEvent*, PF::PluginWindow*) {
    return false;
}

bool tirovPlugin::onMouseMove(PF::MouseMoveEvent*, PF::PluginWindow*) {
    return false;
}

bool tirovPlugin::onWindowAttached(PF::AttachedEvent*, PF::PluginWindow*) {
    return false;
}

bool tirovPlugin::onWindowDetached(PF::DetachedEvent*, PF::PluginWindow*) {
    return false;
}
