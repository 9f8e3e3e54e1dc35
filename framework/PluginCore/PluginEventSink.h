#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

namespace PF {

class PluginEvent;
class PluginEventSource;

// An observer of plug-in event sources (the plug-in core watching its window, a handler watching
// a browser stream). A sink is always owned by a boost::shared_ptr: sources hold it weakly and
// attaching by raw pointer takes a shared pointer from it. Called on the thread that sends, which
// in this system is the browser's main thread.
class PluginEventSink : public boost::enable_shared_from_this<PluginEventSink>, boost::noncopyable {
public:
    virtual ~PluginEventSink();

    // One event from `source`: true when handled, which ends the source's walk over its
    // observers. The event lives only for the call; attached and detached notices arrive here too.
    virtual bool HandleEvent(PluginEvent* event, PluginEventSource* source) = 0;
};

typedef boost::shared_ptr<PluginEventSink> PluginEventSinkPtr;
typedef boost::weak_ptr<PluginEventSink> PluginEventSinkWeakPtr;

}  // namespace PF
