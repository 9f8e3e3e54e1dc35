#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <set>

#include "PluginCore/PluginEventSink.h"

namespace PF {

class BrowserStream;
class StreamCompletedEvent;

// Keeps the browser streams of one host alive until each completes: it observes every stream it
// retains and lets go of it on the stream's completed event. Made with boost::make_shared by the
// host; main thread.
class BrowserStreamManager : public PluginEventSink {
public:
    ~BrowserStreamManager() override;

    // Observes the stream and keeps it. boost::bad_weak_ptr when no shared pointer owns the
    // manager.
    void retainStream(const boost::shared_ptr<BrowserStream>& stream);
    // Stops observing the stream and lets go of it.
    void releaseStream(const boost::shared_ptr<BrowserStream>& stream);

    // A stream's completed event releases it; every other event: false.
    bool HandleEvent(PluginEvent* event, PluginEventSource* source) override;
    virtual bool onStreamCompleted(StreamCompletedEvent* event, BrowserStream* stream);

private:
    std::set<boost::shared_ptr<BrowserStream>> m_retainedStreams;
    // Guards m_retainedStreams; never held while a stream is called.
    boost::recursive_mutex m_mutex;
};

typedef boost::shared_ptr<BrowserStreamManager> BrowserStreamManagerPtr;

}  // namespace PF
