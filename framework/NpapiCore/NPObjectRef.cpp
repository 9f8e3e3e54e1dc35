/*
 * Keeps one browser reference paired with one release, whichever thread drops it and whether or
 * not the host still lives. The constructors note the release function and the thread while the
 * host can be asked; reset later picks the way back from them.
 */
#include "NpapiCore/NPObjectRef.h"

#include <utility>

#include "NpapiCore/NpapiBrowserHost.h"
#include "PluginAuto/log4cplus/Log.h"
#include "runloop/run_loop.h"

namespace PF {
namespace Npapi {

void releaseWithoutHost(NPN_ReleaseObjectProcPtr release, std::vector<NPObject*> objects,
                        bool onMainThread) noexcept {
    // Without a release function, as for a reference made with no host, nothing can be given back.
    if (!release || objects.empty()) return;
    if (onMainThread) {
        for (NPObject* object : objects) release(object);
        return;
    }
    try {
        // The list is captured by copy because the task runs after this function has returned.
        tirov::platform::run_loop::post([release, objects] {
            for (NPObject* object : objects) release(object);
        });
    } catch (...) {
        Log::currentException("NPObjectRef", "A browser object stays unreleased", __FILE__,
                              __LINE__, __func__);
    }
}

// The current thread is recorded as the main thread, so construction anywhere else would make
// reset release on the wrong thread.
NPObjectRef::NPObjectRef(const NpapiBrowserHostPtr& host, NPObject* object, adopt_t)
    : m_host(host),
      m_object(object),
      m_release(host ? host->objectReleaser() : nullptr),
      m_mainThread(boost::this_thread::get_id()) {}

NPObjectRef::NPObjectRef(const NpapiBrowserHostPtr& host, NPObject* object, retain_t)
    : NPObjectRef(host, object, adopt) {
    // Without a host no reference is added, and none is given back later, as m_release is then
    // null.
    if (m_object && host) host->RetainObject(m_object);
}

// The source is left with a null object, so only one of the two gives the reference back.
NPObjectRef::NPObjectRef(NPObjectRef&& other) noexcept
    : m_host(std::move(other.m_host)),
      m_object(std::exchange(other.m_object, nullptr)),
      m_release(other.m_release),
      m_mainThread(other.m_mainThread) {}

NPObjectRef& NPObjectRef::operator=(NPObjectRef&& other) noexcept {
    // Without this test, assigning to itself would release the reference it should keep.
    if (this != &other) {
        reset();
        m_host = std::move(other.m_host);
        m_object = std::exchange(other.m_object, nullptr);
        m_release = other.m_release;
        m_mainThread = other.m_mainThread;
    }
    return *this;
}

void NPObjectRef::reset() noexcept {
    // Emptied before the release, so a nested or repeated reset finds null and cannot release
    // twice.
    NPObject* object = std::exchange(m_object, nullptr);
    if (!object) return;
    if (const NpapiBrowserHostPtr host = m_host.lock()) {
        host->deferred_release(object);
    } else {
        try {
            releaseWithoutHost(m_release, {object}, boost::this_thread::get_id() == m_mainThread);
        } catch (...) {
            // No memory for the list: the reference stays with the browser.
        }
    }
    m_host.reset();
}

// Makes no browser call: the count stays as it is, and the caller now owes the release.
NPObject* NPObjectRef::release() noexcept {
    m_host.reset();
    return std::exchange(m_object, nullptr);
}

}  // namespace Npapi
}  // namespace PF
