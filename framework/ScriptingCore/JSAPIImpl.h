#pragma once

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/weak_ptr.hpp>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "ScriptingCore/JSAPI.h"
#include "ScriptingCore/zone_mutex.h"

namespace PF {

class JSAPIImpl;
typedef boost::shared_ptr<JSAPIImpl> JSAPIImplPtr;
typedef boost::weak_ptr<JSAPIImpl> JSAPIImplWeakPtr;

// The common ground of the plug-in's scriptable objects: a stack of security zones, a valid
// flag, the page functions and page objects that receive the object's events, and proxies to
// which its events are forwarded.
//
// Threads: events may be fired from any thread; they only queue calls to the page. Zones and
// registrations are the main thread's; a pushed zone keeps the zone mutex with the pushing
// thread until the matching pop, so other threads' member calls wait meanwhile.
class JSAPIImpl : public JSAPI {
public:
    JSAPIImpl();                          // default zone 0
    explicit JSAPIImpl(const int& zone);  // default zone `zone`
    ~JSAPIImpl() override;

    void invalidate() override;
    void shutdown() override {}

    void pushZone(const int& zone) override;
    void popZone() override;
    void setDefaultZone(const int& zone) override;
    int getDefaultZone() const override;
    int getZone() const override;

    using JSAPI::registerEventMethod;
    using JSAPI::unregisterEventMethod;
    // An empty handler is refused with invalid_arguments; a handler with the same event id is
    // kept once per name.
    void registerEventMethod(const std::string& name, JSObjectPtr& event) override;
    void unregisterEventMethod(const std::string& name, JSObjectPtr& event) override;
    void registerEventInterface(const JSObjectPtr& event) override;
    void unregisterEventInterface(const JSObjectPtr& event) override;

    // Queues the calls that deliver an event to the handlers and interfaces registered now.
    virtual void fireAsyncEvent(const std::string& name, const VariantList& args);

    // Forwards the event to the live proxies (this object replaced by the proxy in the
    // arguments), then delivers it here. Silent once the object is invalid. A handler that
    // cannot be called (its instance gone, say) is logged and skipped; the others still get it.
    virtual void FireEvent(const std::wstring& name, const VariantList& args);
    virtual void FireEvent(const std::string& name, const VariantList& args);
    // As FireEvent, but each handler receives one event object (CreateEvent).
    virtual void FireJSEvent(const std::string& name, const VariantMap& members,
                             const VariantList& arguments);
    virtual void FireJSEvent(const std::string& name, const VariantMap& members);
    virtual void FireJSEvent(const std::string& name, const VariantList& arguments);

    // Any name may be fired whether or not it was registered.
    virtual void registerEvent(const std::string& /*name*/) {}
    virtual void registerEvent(const std::wstring& name);

    // Proxies receive every event of this object; expired ones are pruned as events are fired.
    virtual void registerProxy(const JSAPIImplWeakPtr& proxy) const;
    virtual void unregisterProxy(const JSAPIImplPtr& proxy) const;

    // boost::bad_weak_ptr when no shared pointer owns the object.
    JSAPIImplPtr shared_from_this() {
        return boost::static_pointer_cast<JSAPIImpl>(JSAPI::shared_from_this());
    }

protected:
    typedef std::multimap<std::string, JSObjectPtr> EventMultiMap;
    typedef std::map<void*, EventMultiMap> EventContextMap;
    typedef std::map<void*, JSObjectPtr> EventIFaceMap;
    typedef std::map<void*, EventIFaceMap> EventIfaceContextMap;

    // Runs one delivery of an event to one handler or interface. Its failure (a handler whose
    // instance has gone, say) is logged and does not keep the event from the others.
    template <class Deliver>
    static void deliverSafely(const std::string& event, Deliver deliver) noexcept {
        try {
            deliver();
        } catch (const std::exception& e) {
            logLostDelivery(event, e.what());
        } catch (...) {
            logLostDelivery(event, "unknown exception");
        }
    }

    bool isValidObject() const { return m_valid; }
    // The mutex of the zone stack; subclasses guard their member tables with it too.
    zone_mutex& zoneMutex() const { return m_zoneMutex; }

    EventContextMap m_eventMap;
    EventIfaceContextMap m_evtIfaces;
    mutable std::vector<JSAPIImplWeakPtr> m_proxies;

    mutable boost::recursive_mutex m_eventMutex;  // m_eventMap, m_evtIfaces
    mutable boost::recursive_mutex m_proxyMutex;  // m_proxies

private:
    static void logLostDelivery(const std::string& event, const char* reason) noexcept;

    // Calls fire(proxy, arguments for the proxy) for every live proxy, pruning expired ones.
    template <class Fire>
    void forEachProxy(Fire fire);

    mutable zone_mutex m_zoneMutex;  // m_zoneStack
    std::deque<int> m_zoneStack;     // front: default zone; back: current zone
    std::atomic<bool> m_valid;       // read by firing threads
};

}  // namespace PF
