// The browser host's stream operations. They live with the stream classes, above the host's own
// library, which only names them.
#include <boost/make_shared.hpp>

#include "PluginCore/BrowserStream.h"
#include "PluginCore/BrowserStreamManager.h"
#include "PluginCore/SimpleStreamHelper.h"
#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/BrowserStreamRequest.h"

namespace PF {

// Two paths lead to a stream. A request with a callback and no sink goes to SimpleStreamHelper
// when the caller allows it, and the helper's stream is the answer. Any other request goes to the
// binding's _createStream and is retained here. A sink therefore rules the helper out, even when
// the request has a callback too.
BrowserStreamPtr BrowserHost::createStream(const BrowserStreamRequest& request,
                                           bool enableAsyncHelper) {
    if (enableAsyncHelper && request.callback && !request.sink) {
        const SimpleStreamHelperPtr helper =
            SimpleStreamHelper::AsyncRequest(shared_from_this(), BrowserStreamRequest(request));
        return helper ? helper->getStream() : BrowserStreamPtr();
    }
    const BrowserStreamPtr stream = _createStream(request);
    // A null stream means that none was made; retainStream must not get it, because the manager
    // calls the stream to attach itself.
    if (stream) retainStream(stream);
    return stream;
}

void BrowserHost::retainStream(const BrowserStreamPtr& stream) {
    if (isShutDown()) return;  // the table went with shutdown; the stream is the caller's
    // The manager is made with the first stream to retain. It needs a shared_ptr owner before
    // retainStream runs, since it attaches itself through shared_from_this().
    if (!m_streamManager) m_streamManager = boost::make_shared<BrowserStreamManager>();
    m_streamManager->retainStream(stream);
}

BrowserStreamPtr BrowserHost::createStream(const std::string& url,
                                           const boost::shared_ptr<PluginEventSink>& sink,
                                           bool cache, bool seekable,
                                           unsigned long internalBufferSize) {
    BrowserStreamRequest request =
        makeStreamRequest(URI::fromString(url), cache, internalBufferSize);
    request.sink = sink;
    request.seekable = seekable;
    // The helper is allowed here, but a caller's non-null sink still sends createStream down the
    // plain path.
    return createStream(request, true);
}

BrowserStreamPtr BrowserHost::createPostStream(const std::string& url,
                                               const boost::shared_ptr<PluginEventSink>& sink,
                                               const std::string& postdata, bool cache,
                                               bool seekable, unsigned long internalBufferSize) {
    BrowserStreamRequest request =
        makeStreamRequest(URI::fromString(url), cache, internalBufferSize, &postdata);
    request.sink = sink;
    request.seekable = seekable;
    return createStream(request, true);
}

BrowserStreamPtr BrowserHost::createUnsolicitedStream(const BrowserStreamRequest& request) {
    const BrowserStreamPtr stream = _createUnsolicitedStream(request);
    if (stream) retainStream(stream);
    return stream;
}

}  // namespace PF
