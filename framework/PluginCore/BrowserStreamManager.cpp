#include "PluginCore/BrowserStreamManager.h"

#include "PluginCore/BrowserStream.h"
#include "PluginCore/PluginEvents/StreamEvents.h"

namespace PF {

BrowserStreamManager::~BrowserStreamManager() {}

void BrowserStreamManager::retainStream(const boost::shared_ptr<BrowserStream>& stream) {
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    stream->AttachObserver(PluginEventSink::shared_from_this());
    m_retainedStreams.insert(stream);
}

void BrowserStreamManager::releaseStream(const boost::shared_ptr<BrowserStream>& stream) {
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    stream->DetachObserver(PluginEventSink::shared_from_this());
    m_retainedStreams.erase(stream);
}

bool BrowserStreamManager::HandleEvent(PluginEvent* event, PluginEventSource* source) {
    StreamCompletedEvent* completed = dynamic_cast<StreamCompletedEvent*>(event);
    BrowserStream* stream = dynamic_cast<BrowserStream*>(source);
    if (completed && stream) return onStreamCompleted(completed, stream);
    return false;
}

bool BrowserStreamManager::onStreamCompleted(StreamCompletedEvent*, BrowserStream* stream) {
    // The stream's own dispatch holds a strong reference on it while this runs. A stream that
    // completes while its last owner destroys it is no longer in the set.
    const boost::shared_ptr<PluginEventSource> owned = stream->weak_from_this().lock();
    if (owned) releaseStream(boost::static_pointer_cast<BrowserStream>(owned));
    return false;
}

}  // namespace PF
