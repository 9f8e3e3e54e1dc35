#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/weak_ptr.hpp>
#include <list>

#include "PluginCore/PluginEventSink.h"

namespace PF {

class PluginEvent;

// Something that reports plug-in events (the plug-in window, a browser stream) to a list of
// observers. The list holds sinks weakly, in attachment order, once per attachment: it never
// keeps a sink alive, and a sink that has gone is skipped.
//
// Threads: every operation takes the source's recursive mutex and keeps it while sinks run, so a
// sink may attach, detach or send on the same source from inside HandleEvent; another thread
// waits until the running dispatch ends. In this system sources are used on the browser's main
// thread only.
class PluginEventSource : public boost::enable_shared_from_this<PluginEventSource>,
                          boost::noncopyable {
public:
    PluginEventSource();
    // Sends nothing: observers are not told that the source goes (a subclass may tell them).
    virtual ~PluginEventSource();

    // Appends the sink to the observers and sends it an AttachedEvent (its answer is ignored).
    // The raw form takes the sink's own shared pointer: boost::bad_weak_ptr when the sink is not
    // owned by one. A null sink is refused with std::invalid_argument.
    virtual void AttachObserver(PluginEventSink* sink);
    virtual void AttachObserver(PluginEventSinkPtr sink);

    // Removes every entry of the sink, and every entry whose sink has gone; each removed entry
    // of the sink receives a DetachedEvent. Nothing is sent when the sink was not attached.
    // The raw form: boost::bad_weak_ptr when the sink is not owned by a shared pointer.
    virtual void DetachObserver(PluginEventSink* sink);
    virtual void DetachObserver(PluginEventSinkPtr sink);

    // Hands the event to each live observer in attachment order until one answers true; returns
    // whether one did (false without observers). Sinks attached or detached during the walk
    // count from the next send on.
    virtual bool SendEvent(PluginEvent* event);

private:
    typedef std::list<PluginEventSinkWeakPtr> ObserverList;

    // A strong reference on this source while its sinks run, when it is owned by a shared
    // pointer: a sink that lets go of the last other owner does not free the source (and its
    // locked mutex) under the running call.
    boost::shared_ptr<PluginEventSource> holdSelf();

    ObserverList m_observers;
    boost::recursive_mutex m_observerMutex;
};

typedef boost::shared_ptr<PluginEventSource> PluginEventSourcePtr;
typedef boost::weak_ptr<PluginEventSource> PluginEventSourceWeakPtr;

}  // namespace PF
