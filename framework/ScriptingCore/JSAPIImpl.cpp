/*
 * Keeps the zone stack, the event handlers grouped by page context, and the weak list of proxies,
 * and turns a fired event into queued page calls. Firing goes to the proxies first, each with its
 * own rewritten copy of the arguments, then to this object's handlers and finally to its
 * interfaces. Handlers and interfaces are copied under the event mutex and called after it is
 * released. Each delivery runs in deliverSafely, so one failure leaves the rest unaffected. Zones,
 * registrations and proxies have separate mutexes.
 */
#include "ScriptingCore/JSAPIImpl.h"

#include <set>

#include "PluginAuto/log4cplus/Log.h"
#include "ScriptingCore/JSEvent.h"
#include "ScriptingCore/JSObject.h"
#include "ScriptingCore/utf8_tools.h"

namespace PF {

namespace {

typedef boost::recursive_mutex::scoped_lock scoped_lock;

// A copy of value for a proxy: wherever it holds self (also inside lists and maps), the proxy.
variant for_proxy(const JSAPIPtr& self, const JSAPIImplPtr& proxy, const variant& value);

VariantList for_proxy(const JSAPIPtr& self, const JSAPIImplPtr& proxy, const VariantList& list) {
    VariantList out;
    out.reserve(list.size());
    for (const variant& value : list) out.push_back(for_proxy(self, proxy, value));
    return out;
}

VariantMap for_proxy(const JSAPIPtr& self, const JSAPIImplPtr& proxy, const VariantMap& map) {
    VariantMap out;
    for (const auto& entry : map) out.emplace(entry.first, for_proxy(self, proxy, entry.second));
    return out;
}

// Recurses through the two container overloads, so a list [self, [self, 3]] becomes [proxy,
// [proxy, 3]]. Other objects and plain values come back unchanged, and the caller's value is never
// modified.
variant for_proxy(const JSAPIPtr& self, const JSAPIImplPtr& proxy, const variant& value) {
    if (value.is_of_type<JSAPIPtr>())
        return value.cast<JSAPIPtr>() == self ? variant(proxy) : value;
    if (value.is_of_type<VariantList>()) return for_proxy(self, proxy, value.cast<VariantList>());
    if (value.is_of_type<VariantMap>()) return for_proxy(self, proxy, value.cast<VariantMap>());
    return value;
}

}  // namespace

void JSAPIImpl::logLostDelivery(const std::string& event, const char* reason) noexcept {
    try {
        Log::error("JSAPIImpl",
                   "Event \"" + event + "\" not delivered to one of its handlers: " + reason,
                   __FILE__, __LINE__, __func__);
    } catch (...) {
        // A record that cannot be written must not stop the delivery either.
    }
}

JSAPIImpl::JSAPIImpl() : JSAPIImpl(0) {}

JSAPIImpl::JSAPIImpl(const int& zone) : m_valid(true) {
    m_zoneStack.push_back(zone);
    // During construction this resolves to this class's own registerEvent, whatever a subclass
    // overrides.
    registerEvent("onload");
}

JSAPIImpl::~JSAPIImpl() {}

// Registrations stay in place; only later firing is stopped. A firing that has already passed its
// validity check still completes.
void JSAPIImpl::invalidate() {
    m_valid = false;
}

// The mutex is taken by hand because it must outlive this call. Each push therefore needs a pop on
// the same thread. With default zone 0, pushZone(5) makes getZone() return 5 until that pop.
void JSAPIImpl::pushZone(const int& zone) {
    m_zoneMutex.lock();  // held until the matching popZone
    try {
        m_zoneStack.push_back(zone);
    } catch (...) {
        // Without an entry on the stack no popZone would match this lock, so it is given back
        // here.
        m_zoneMutex.unlock();
        throw;
    }
}

void JSAPIImpl::popZone() {
    zone_lock lock(m_zoneMutex);
    // A pop without a push would take the default zone away and release a lock nobody took.
    if (m_zoneStack.size() < 2) return;
    // After one push the mutex is held twice here, by the push and by `lock`. The explicit unlock
    // leaves one hold, which the destructor of `lock` releases.
    m_zoneStack.pop_back();
    m_zoneMutex.unlock();  // the push's lock; ours goes with `lock`
}

// Replaces only the bottom entry: while another zone is pushed, getZone() keeps returning the
// pushed one.
void JSAPIImpl::setDefaultZone(const int& zone) {
    zone_lock lock(m_zoneMutex);
    m_zoneStack.front() = zone;
}

int JSAPIImpl::getDefaultZone() const {
    zone_lock lock(m_zoneMutex);
    return m_zoneStack.front();
}

int JSAPIImpl::getZone() const {
    zone_lock lock(m_zoneMutex);
    return m_zoneStack.back();
}

// Duplicates are recognised by event id within one context and name, so two different JSObject
// instances with the same id count as one handler and the first stays. The same handler may still
// be registered under several names.
void JSAPIImpl::registerEventMethod(const std::string& name, JSObjectPtr& event) {
    if (!event) throw invalid_arguments();
    scoped_lock lock(m_eventMutex);
    EventMultiMap& handlers = m_eventMap[event->getEventContext()];
    const auto range = handlers.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->getEventId() == event->getEventId()) return;
    }
    handlers.insert(range.second, std::make_pair(name, event));  // after its equals: call order
}

void JSAPIImpl::unregisterEventMethod(const std::string& name, JSObjectPtr& event) {
    if (!event) throw invalid_arguments();
    scoped_lock lock(m_eventMutex);
    const auto context = m_eventMap.find(event->getEventContext());
    if (context == m_eventMap.end()) return;
    const auto range = context->second.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->getEventId() == event->getEventId()) {
            context->second.erase(it);
            return;
        }
    }
}

void JSAPIImpl::registerEventInterface(const JSObjectPtr& event) {
    if (!event) throw invalid_arguments();
    scoped_lock lock(m_eventMutex);
    // Keyed by the object's address, so registering it twice leaves one entry. The stored shared
    // pointer keeps the object alive, so that address cannot be reused while the entry exists.
    m_evtIfaces[event->getEventContext()][event.get()] = event;
}

void JSAPIImpl::unregisterEventInterface(const JSObjectPtr& event) {
    if (!event) throw invalid_arguments();
    scoped_lock lock(m_eventMutex);
    const auto context = m_evtIfaces.find(event->getEventContext());
    if (context != m_evtIfaces.end()) context->second.erase(event.get());
}

void JSAPIImpl::registerEvent(const std::wstring& name) {
    registerEvent(wstring_to_utf8(name));
}

// Holding weak pointers means registration does not keep a proxy alive. Duplicates are not
// filtered: a proxy added twice gets each event twice, until unregisterProxy removes both entries.
void JSAPIImpl::registerProxy(const JSAPIImplWeakPtr& proxy) const {
    scoped_lock lock(m_proxyMutex);
    m_proxies.push_back(proxy);
}

void JSAPIImpl::unregisterProxy(const JSAPIImplPtr& proxy) const {
    scoped_lock lock(m_proxyMutex);
    for (auto it = m_proxies.begin(); it != m_proxies.end();) {
        const JSAPIImplPtr entry = it->lock();
        if (!entry || entry == proxy) {
            it = m_proxies.erase(it);
        } else {
            ++it;
        }
    }
}

template <class Fire>
void JSAPIImpl::forEachProxy(Fire fire) {
    // Held while the proxies fire, so other threads wait to change the list.
    scoped_lock lock(m_proxyMutex);
    // By index: a proxy's own firing may register or unregister proxies here on this thread.
    for (std::size_t i = 0; i < m_proxies.size();) {
        // The shared pointer keeps the proxy alive for the whole of its firing.
        const JSAPIImplPtr proxy = m_proxies[i].lock();
        if (!proxy) {
            m_proxies.erase(m_proxies.begin() + i);
            // The index stays put because the erase moved the next entry into this slot.
            continue;
        }
        fire(proxy);
        ++i;
    }
}

void JSAPIImpl::FireEvent(const std::wstring& name, const VariantList& args) {
    FireEvent(wstring_to_utf8(name), args);
}

void JSAPIImpl::FireEvent(const std::string& name, const VariantList& args) {
    if (!m_valid) return;
    const JSAPIImplPtr self = shared_from_this();
    forEachProxy(
        [&](const JSAPIImplPtr& proxy) { proxy->FireEvent(name, for_proxy(self, proxy, args)); });
    try {
        fireAsyncEvent(name, args);
    } catch (const script_error&) {
        // Delivery is queued; nobody is there to receive a script error.
    }
}

// Works in two passes, handlers then interfaces, with `served` carrying over which contexts are
// already finished.
void JSAPIImpl::fireAsyncEvent(const std::string& name, const VariantList& args) {
    // Copies: handlers may register or unregister while the event is being delivered.
    EventContextMap handlers;
    EventIfaceContextMap interfaces;
    {
        scoped_lock lock(m_eventMutex);
        handlers = m_eventMap;
        interfaces = m_evtIfaces;
    }

    // A context whose first live handler takes many calls at once gets the whole event, its
    // interfaces included, in one call.
    std::set<void*> served;
    for (const auto& context : handlers) {
        const auto range = context.second.equal_range(name);
        bool nothing_sent = true;
        // The lambda cannot break out of this loop, so the `served` test ends it once a batch has
        // gone out.
        for (auto it = range.first; it != range.second && !served.count(context.first); ++it) {
            const JSObjectPtr& handler = it->second;
            deliverSafely(name, [&] {
                if (!handler->isValid()) return;
                // Batching is allowed only before any single call in this context, or earlier
                // handlers would get the event twice. With handlers A (not valid), B and C, A is
                // skipped and B, if it supports batching, passes on all three.
                if (nothing_sent && handler->supportsOptimizedCalls()) {
                    // Marked before the call, so a batch that throws is logged and not retried
                    // handler by handler.
                    served.insert(context.first);
                    std::vector<JSObjectPtr> functions;
                    for (auto f = range.first; f != range.second; ++f)
                        functions.push_back(f->second);
                    std::vector<JSObjectPtr> objects;
                    const auto found = interfaces.find(context.first);
                    if (found != interfaces.end()) {
                        for (const auto& object : found->second) objects.push_back(object.second);
                    }
                    handler->callMultipleFunctions(name, args, functions, objects);
                    return;
                }
                nothing_sent = false;
                handler->InvokeAsync("", args);
            });
        }
    }

    for (const auto& context : interfaces) {
        if (served.count(context.first)) continue;
        for (auto it = context.second.begin(); it != context.second.end(); ++it) {
            const JSObjectPtr& object = it->second;
            bool batched = false;
            deliverSafely(name, [&] {
                if (object->isValid() && object->supportsOptimizedCalls()) {
                    // Set before the call, so the loop ends even if the batch throws.
                    batched = true;
                    std::vector<JSObjectPtr> objects;
                    for (const auto& entry : context.second) objects.push_back(entry.second);
                    object->callMultipleFunctions(name, args, std::vector<JSObjectPtr>(), objects);
                    return;
                }
                object->InvokeAsync(name, args);
            });
            if (batched) break;
        }
    }
}

void JSAPIImpl::FireJSEvent(const std::string& name, const VariantMap& members,
                            const VariantList& arguments) {
    if (!m_valid) return;
    const JSAPIImplPtr self = shared_from_this();
    // Proxies receive the raw members and arguments, not a finished event, so each builds its own
    // with itself as target.
    forEachProxy([&](const JSAPIImplPtr& proxy) {
        proxy->FireJSEvent(name, for_proxy(self, proxy, members),
                           for_proxy(self, proxy, arguments));
    });

    // One event object is built and shared by all deliveries below, which are made singly, without
    // batching.
    const VariantList callList{variant(CreateEvent(self, name, members, arguments))};
    EventContextMap handlers;
    {
        scoped_lock lock(m_eventMutex);
        handlers = m_eventMap;
    }
    for (const auto& context : handlers) {
        const auto range = context.second.equal_range(name);
        for (auto it = range.first; it != range.second; ++it) {
            deliverSafely(name, [&] { it->second->InvokeAsync("", callList); });
        }
    }
    // Copied only after the handlers have been called, so interface changes made up to then count
    // for this event.
    EventIfaceContextMap interfaces;
    {
        scoped_lock lock(m_eventMutex);
        interfaces = m_evtIfaces;
    }
    for (const auto& context : interfaces) {
        for (const auto& object : context.second) {
            deliverSafely(name, [&] { object.second->InvokeAsync(name, callList); });
        }
    }
}

void JSAPIImpl::FireJSEvent(const std::string& name, const VariantMap& members) {
    FireJSEvent(name, members, VariantList());
}

void JSAPIImpl::FireJSEvent(const std::string& name, const VariantList& arguments) {
    FireJSEvent(name, VariantMap(), arguments);
}

}  // namespace PF
