#include "PluginCore/BrowserStreamManager.h"

#include "PluginCore/BrowserStream.h"
#include "PluginCore/PluginEvents/StreamEvents.h"

namespace PF {

BrowserStreamManager::~BrowserStreamManager() {}

// The stream's own lock is never taken under the manager's: a stream sends its events under
// its lock, and the manager's handler then takes the manager's.

void BrowserStreamManager::retainStream(const boost::shared_ptr<BrowserStream>& stream) {
    stream->AttachObserver(PluginEventSink::shared_from_this());
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    m_retainedStreams.insert(stream);
}

void BrowserStreamManager::releaseStream(const boost::shared_ptr<BrowserStream>& stream) {
    stream->DetachObserver(PluginEventSink::shared_from_this());
    boost::shared_ptr<BrowserStream> released;  // may be the last owner: let go after the lock
    boost::recursive_mutex::scoped_lock lock(m_mutex);
    const std::set<boost::shared_ptr<BrowserStream>>::iterator it = m_retainedStreams.find(stream);
    if (it == m_retainedStreams.end()) return;
    released = *it;
    m_retainedStreams.erase(it);
    lock.unlock();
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
