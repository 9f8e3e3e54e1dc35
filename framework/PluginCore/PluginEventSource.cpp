/*
 * Keeps a list of weak observer references and calls the observers synchronously, under the
 * source's recursive mutex. Attaching and detaching send their notices from inside the call, while
 * SendEvent walks the list until an observer handles the event.
 */
#include "PluginCore/PluginEventSource.h"

#include <stdexcept>
#include <vector>

#include "PluginCore/PluginEvents/AttachedEvent.h"

namespace PF {

namespace {

// The sink's own shared pointer, for the raw-pointer forms (boost::bad_weak_ptr when it has none).
PluginEventSinkPtr owned(PluginEventSink* sink) {
    return sink ? sink->shared_from_this() : PluginEventSinkPtr();
}

}  // namespace

PluginEventSource::PluginEventSource() {}

PluginEventSource::~PluginEventSource() {}

boost::shared_ptr<PluginEventSource> PluginEventSource::holdSelf() {
    // Empty while the source is not owned by a shared pointer, or while its last owner is
    // destroying it (a subclass destructor that sends).
    return weak_from_this().lock();
}

void PluginEventSource::AttachObserver(PluginEventSink* sink) {
    AttachObserver(owned(sink));
}

void PluginEventSource::AttachObserver(PluginEventSinkPtr sink) {
    if (!sink) throw std::invalid_argument("PluginEventSource: cannot attach a null observer");
    // Declared before the lock and so destroyed after it: the mutex is released before the source
    // itself can go.
    const boost::shared_ptr<PluginEventSource> self = holdSelf();
    boost::recursive_mutex::scoped_lock lock(m_observerMutex);
    // Added before the notice goes out, so a sink that detaches itself while handling it is found
    // in the list.
    m_observers.push_back(sink);
    AttachedEvent attached;
    sink->HandleEvent(&attached, this);
}

void PluginEventSource::DetachObserver(PluginEventSink* sink) {
    DetachObserver(owned(sink));
}

void PluginEventSource::DetachObserver(PluginEventSinkPtr sink) {
    const boost::shared_ptr<PluginEventSource> self = holdSelf();
    boost::recursive_mutex::scoped_lock lock(m_observerMutex);
    // Notices wait until the walk is over, since a handler may change the list and spoil the
    // iterator; a sink attached twice gives two entries here and gets two notices.
    std::vector<PluginEventSinkPtr> removed;
    for (ObserverList::iterator it = m_observers.begin(); it != m_observers.end();) {
        const PluginEventSinkPtr live = it->lock();
        if (!live) {
            it = m_observers.erase(it);
        } else if (sink && live == sink) {
            removed.push_back(live);
            it = m_observers.erase(it);
        } else {
            ++it;
        }
    }
    for (const PluginEventSinkPtr& s : removed) {
        DetachedEvent detached;
        s->HandleEvent(&detached, this);
    }
}

bool PluginEventSource::SendEvent(PluginEvent* event) {
    const boost::shared_ptr<PluginEventSource> self = holdSelf();
    boost::recursive_mutex::scoped_lock lock(m_observerMutex);
    // The copy keeps the walk valid when a sink attaches or detaches observers; one detached
    // midway still gets this event if its turn comes.
    const ObserverList observers(m_observers);
    for (const PluginEventSinkWeakPtr& entry : observers) {
        const PluginEventSinkPtr sink = entry.lock();
        if (sink && sink->HandleEvent(event, this)) return true;
    }
    return false;
}

}  // namespace PF
