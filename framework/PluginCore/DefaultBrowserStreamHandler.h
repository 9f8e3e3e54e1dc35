#pragma once

#include <boost/shared_ptr.hpp>

#include "PluginCore/PluginEventSink.h"

namespace PF {

class AttachedEvent;
class BrowserStream;
class DetachedEvent;
class StreamCompletedEvent;
class StreamCreatedEvent;
class StreamDataArrivedEvent;
class StreamDestroyedEvent;
class StreamFailedOpenEvent;
class StreamOpenedEvent;

// The base of stream observers: hands each stream event to a handler of its own and remembers
// the stream it is attached to. The handlers answer false (not handled) unless a subclass says
// otherwise. Main thread.
class DefaultBrowserStreamHandler : public PluginEventSink {
public:
    DefaultBrowserStreamHandler();
    ~DefaultBrowserStreamHandler() override;

    // An event from a stream goes to the handler of its type; anything else answers false.
    bool HandleEvent(PluginEvent* event, PluginEventSource* source) override;

    // Attached: remembers the stream. Detached and destroyed: forgets it.
    virtual bool onStreamAttached(AttachedEvent* event, BrowserStream* stream);
    virtual bool onStreamDetached(DetachedEvent* event, BrowserStream* stream);
    virtual bool onStreamCreated(StreamCreatedEvent* event, BrowserStream* stream);
    virtual bool onStreamDestroyed(StreamDestroyedEvent* event, BrowserStream* stream);
    virtual bool onStreamDataArrived(StreamDataArrivedEvent* event, BrowserStream* stream);
    virtual bool onStreamFailedOpen(StreamFailedOpenEvent* event, BrowserStream* stream);
    virtual bool onStreamOpened(StreamOpenedEvent* event, BrowserStream* stream);
    virtual bool onStreamCompleted(StreamCompletedEvent* event, BrowserStream* stream);

    virtual boost::shared_ptr<BrowserStream> getStream() const;
    // Closes the attached stream; false when none is attached.
    virtual bool cancel();

protected:
    virtual void setStream(const boost::shared_ptr<BrowserStream>& stream);
    virtual void clearStream();

private:
    boost::shared_ptr<BrowserStream> m_stream;
};

}  // namespace PF
