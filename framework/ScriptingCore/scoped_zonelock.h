#pragma once

#include <boost/noncopyable.hpp>

#include "ScriptingCore/JSAPI.h"

namespace PF {

// Runs a stretch of code in a given security zone of an object: pushes the zone on
// construction and pops it on destruction, also when the stretch ends by an exception. While it
// lives, the object's zone mutex stays with this thread, so other threads' member calls wait.
// Built from a shared pointer it also keeps the object alive. Same thread only.
class scoped_zonelock : private boost::noncopyable {
public:
    scoped_zonelock(const JSAPIPtr& api, const int& zone) : m_api(api.get()), m_ref(api) {
        lock(zone);
    }
    scoped_zonelock(JSAPI* api, const int& zone) : m_api(api) { lock(zone); }
    ~scoped_zonelock() {
        if (m_api) m_api->popZone();
        m_ref.reset();
    }

private:
    void lock(const int& zone) {
        if (m_api) m_api->pushZone(zone);
    }

    JSAPI* m_api;
    JSAPIPtr m_ref;
};

}  // namespace PF
