#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>
#include <boost/weak_ptr.hpp>
#include <vector>

#include "npapi/npapi_functions.h"

namespace PF {
namespace Npapi {

class NpapiBrowserHost;
typedef boost::shared_ptr<NpapiBrowserHost> NpapiBrowserHostPtr;
typedef boost::weak_ptr<NpapiBrowserHost> NpapiBrowserHostWeakPtr;

// Gives references back through the browser's release function where no host is left to do
// it: at once on the browser's main thread, else from the main thread's run loop. Never throws.
void releaseWithoutHost(NPN_ReleaseObjectProcPtr release, std::vector<NPObject*> objects,
                        bool onMainThread) noexcept;

// One browser reference on a browser object. The constructor says whether it takes over a
// reference the caller already holds (adopt: an answer of NPN_GetValue or NPN_CreateObject) or
// adds one of its own (retain). The reference goes back through the instance's host: at once on
// the main thread, queued for the main thread elsewhere. A reference that outlives the host
// (a page function kept by a worker after the instance has gone) still goes back, through the
// browser's release function on the main thread.
//
// Threads: made on the browser's main thread; moved and destroyed on any thread.
class NPObjectRef {
public:
    struct adopt_t {
        explicit adopt_t() = default;
    };
    struct retain_t {
        explicit retain_t() = default;
    };
    static constexpr adopt_t adopt{};
    static constexpr retain_t retain{};

    NPObjectRef() noexcept {}
    NPObjectRef(const NpapiBrowserHostPtr& host, NPObject* object, adopt_t);
    NPObjectRef(const NpapiBrowserHostPtr& host, NPObject* object, retain_t);
    NPObjectRef(NPObjectRef&& other) noexcept;
    NPObjectRef& operator=(NPObjectRef&& other) noexcept;
    NPObjectRef(const NPObjectRef&) = delete;
    NPObjectRef& operator=(const NPObjectRef&) = delete;
    ~NPObjectRef() { reset(); }

    NPObject* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // Gives the reference back now (deferred off the main thread) and holds nothing.
    void reset() noexcept;
    // Hands the reference to the caller (into a result the browser takes over); holds nothing.
    NPObject* release() noexcept;

private:
    NpapiBrowserHostWeakPtr m_host;
    NPObject* m_object = nullptr;
    // For a release after the host has gone.
    NPN_ReleaseObjectProcPtr m_release = nullptr;
    boost::thread::id m_mainThread;
};

}  // namespace Npapi
}  // namespace PF
