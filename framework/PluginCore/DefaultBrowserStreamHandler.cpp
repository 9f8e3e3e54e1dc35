/*
 * Sorts the events of a stream by their dynamic type and passes each to its own virtual handler,
 * so a subclass overrides just those it needs. Attaching stores a strong reference to the stream,
 * which getStream() and cancel() use; the detached and destroyed events drop it. The handlers here
 * all answer false, and the remaining ones have no other effect.
 */
#include "PluginCore/DefaultBrowserStreamHandler.h"

#include "PluginCore/BrowserStream.h"
#include "PluginCore/PluginEvents/AttachedEvent.h"
#include "PluginCore/PluginEvents/StreamEvents.h"

namespace PF {

DefaultBrowserStreamHandler::DefaultBrowserStreamHandler() {}

DefaultBrowserStreamHandler::~DefaultBrowserStreamHandler() {}

bool DefaultBrowserStreamHandler::HandleEvent(PluginEvent* event, PluginEventSource* source) {
    // The cast gives null for a null source as well as for a source that is not a stream, so one
    // test covers both.
    BrowserStream* stream = dynamic_cast<BrowserStream*>(source);
    if (!event || !stream) return false;
    if (AttachedEvent* e = dynamic_cast<AttachedEvent*>(event)) return onStreamAttached(e, stream);
    if (DetachedEvent* e = dynamic_cast<DetachedEvent*>(event)) return onStreamDetached(e, stream);
    if (StreamCreatedEvent* e = dynamic_cast<StreamCreatedEvent*>(event))
        return onStreamCreated(e, stream);
    if (StreamDestroyedEvent* e = dynamic_cast<StreamDestroyedEvent*>(event))
        return onStreamDestroyed(e, stream);
    if (StreamFailedOpenEvent* e = dynamic_cast<StreamFailedOpenEvent*>(event))
        return onStreamFailedOpen(e, stream);
    if (StreamOpenedEvent* e = dynamic_cast<StreamOpenedEvent*>(event))
        return onStreamOpened(e, stream);
    if (StreamDataArrivedEvent* e = dynamic_cast<StreamDataArrivedEvent*>(event))
        return onStreamDataArrived(e, stream);
    if (StreamCompletedEvent* e = dynamic_cast<StreamCompletedEvent*>(event))
        return onStreamCompleted(e, stream);
    return false;
}

bool DefaultBrowserStreamHandler::onStreamAttached(AttachedEvent*, BrowserStream* stream) {
    // The raw pointer becomes an owning one, which keeps the stream alive until the field is
    // cleared. An override that skips this base call must call setStream() itself, or getStream()
    // stays null and cancel() answers false.
    setStream(stream->shared_from_this());
    return false;
}

bool DefaultBrowserStreamHandler::onStreamDetached(DetachedEvent*, BrowserStream*) {
    clearStream();
    return false;
}

bool DefaultBrowserStreamHandler::onStreamCreated(StreamCreatedEvent*, BrowserStream*) {
    return false;
}

bool DefaultBrowserStreamHandler::onStreamDestroyed(StreamDestroyedEvent*, BrowserStream*) {
    // After a detach the field is already empty, and clearing it again does no harm.
    clearStream();
    return false;
}

bool DefaultBrowserStreamHandler::onStreamDataArrived(StreamDataArrivedEvent*, BrowserStream*) {
    return false;
}

bool DefaultBrowserStreamHandler::onStreamFailedOpen(StreamFailedOpenEvent*, BrowserStream*) {
    return false;
}

bool DefaultBrowserStreamHandler::onStreamOpened(StreamOpenedEvent*, BrowserStream*) {
    return false;
}

bool DefaultBrowserStreamHandler::onStreamCompleted(StreamCompletedEvent*, BrowserStream*) {
    return false;
}

boost::shared_ptr<BrowserStream> DefaultBrowserStreamHandler::getStream() const {
    return m_stream;
}

bool DefaultBrowserStreamHandler::cancel() {
    // A copy: close() may detach this handler, which clears the field.
    const boost::shared_ptr<BrowserStream> stream = m_stream;
    // The local copy also keeps the stream alive until close() returns; the answer is the
    // browser's, as close() reports it.
    return stream ? stream->close() : false;
}

void DefaultBrowserStreamHandler::setStream(const boost::shared_ptr<BrowserStream>& stream) {
    // There is room for one stream: attaching to a second replaces the first here.
    m_stream = stream;
}

void DefaultBrowserStreamHandler::clearStream() {
    m_stream.reset();
}

}  // namespace PF
