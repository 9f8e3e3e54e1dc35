#pragma once

#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <list>
#include <string>

#include "PluginCore/DefaultBrowserStreamHandler.h"
#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/BrowserStreamRequest.h"
#include "ScriptingCore/URI.h"

namespace PF {

// The result of a synchronous fetch: the four arguments of its completion.
struct HttpStreamResponse {
    HttpStreamResponse(bool success, const HeaderMap& headers,
                       const boost::shared_array<uint8_t>& data, unsigned long size)
        : success(success), headers(headers), data(data), size(size) {}

    bool success;
    HeaderMap headers;
    boost::shared_array<uint8_t> data;
    unsigned long size;
};
typedef boost::shared_ptr<HttpStreamResponse> HttpStreamResponsePtr;

class SimpleStreamHelper;
typedef boost::shared_ptr<SimpleStreamHelper> SimpleStreamHelperPtr;

// Fetches a whole URL through a browser stream (GET, or POST with a body) and hands the result
// to one completion callback: success, the response headers, the data and its size. The helper
// keeps itself and its stream alive from the start of the fetch until the stream completes.
//
// Threads: the Async forms from any thread (off the main thread they wait until the main thread
// has made the stream, not for the fetch); the Synchronous forms from a thread other than the
// main thread only; the events and the callback run on the main thread.
class SimpleStreamHelper : public DefaultBrowserStreamHandler {
public:
    // A null helper when the browser refuses the request (the callback is not called then).
    // std::runtime_error "Invalid callback" for an empty callback, before anything else.
    static SimpleStreamHelperPtr AsyncGet(const BrowserHostPtr& host, const URI& uri,
                                          const HttpCallback& callback, bool cache = true,
                                          unsigned long bufferSize = 128 * 1024);
    static SimpleStreamHelperPtr AsyncPost(const BrowserHostPtr& host, const URI& uri,
                                           const std::string& postdata,
                                           const HttpCallback& callback, bool cache = true,
                                           unsigned long bufferSize = 128 * 1024);
    static SimpleStreamHelperPtr AsyncRequest(const BrowserHostConstPtr& host,
                                              const BrowserStreamRequest& request);
    static SimpleStreamHelperPtr AsyncRequest(const BrowserHostConstPtr& host,
                                              const BrowserStreamPtr& stream,
                                              const BrowserStreamRequest& request);

    // The whole response, or null: for a refused request, a call on the main thread (its events
    // could never arrive while it waits), a host that shuts down during the wait, and any
    // std::exception on the way. Never waits when the request is refused.
    static HttpStreamResponsePtr SynchronousGet(const BrowserHostPtr& host, const URI& uri,
                                                bool cache = true,
                                                unsigned long bufferSize = 128 * 1024);
    static HttpStreamResponsePtr SynchronousPost(const BrowserHostPtr& host, const URI& uri,
                                                 const std::string& postdata, bool cache = true,
                                                 unsigned long bufferSize = 128 * 1024);
    static HttpStreamResponsePtr SynchronousRequest(const BrowserHostPtr& host,
                                                    const BrowserStreamRequest& request);

    // Header lines "Name: value" of a raw block; lines without ":" are skipped, names keep
    // their case, a repeated name gives one more entry.
    static HeaderMap parse_http_headers(const std::string& headers);

    // A block size of 0 counts as the default size.
    SimpleStreamHelper(const HttpCallback& callback, unsigned long blockSize);
    ~SimpleStreamHelper() override;

    bool onStreamDataArrived(StreamDataArrivedEvent* event, BrowserStream* stream) override;
    bool onStreamOpened(StreamOpenedEvent* event, BrowserStream* stream) override;
    bool onStreamCompleted(StreamCompletedEvent* event, BrowserStream* stream) override;

private:
    typedef std::list<boost::shared_array<uint8_t>> BlockList;

    void keepReference(const SimpleStreamHelperPtr& self);
    // The blocks as one array of `m_received` bytes.
    void joinBlocks();

    BlockList m_blocks;  // block k holds stream bytes k * m_blockSize up to (k + 1) * m_blockSize
    boost::shared_array<uint8_t> m_data;
    const unsigned long m_blockSize;
    unsigned long m_received;  // the sum of the data events' lengths
    HttpCallback m_callback;   // called once, then emptied
    SimpleStreamHelperPtr m_self;
};

}  // namespace PF
