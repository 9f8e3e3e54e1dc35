#include "PluginCore/SimpleStreamHelper.h"

#include <algorithm>
#include <boost/algorithm/string/trim.hpp>
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <cstring>
#include <stdexcept>

#include "PluginAuto/log4cplus/Log.h"
#include "PluginCore/BrowserStream.h"
#include "PluginCore/PluginEvents/StreamEvents.h"

namespace PF {

namespace {

const unsigned long default_block_size = 128 * 1024;

// The wait of one synchronous fetch: the completion fills the response and wakes the waiter.
// Shared between the waiting thread and the callback on the main thread; the callback holds it
// weakly, so a waiter that has given up leaves nothing for a late completion to touch.
class SyncHTTPHelper {
public:
    void getURLCallback(bool success, const HeaderMap& headers,
                        const boost::shared_array<uint8_t>& data, unsigned long size) {
        boost::mutex::scoped_lock lock(m_mutex);
        m_response = boost::make_shared<HttpStreamResponse>(success, headers, data, size);
        m_done = true;
        m_cond.notify_all();
    }

    // Waits in 10 ms slices until the completion has run or the host shuts down; the response,
    // null when the host went first.
    HttpStreamResponsePtr waitForDone(const BrowserHostPtr& host) {
        boost::mutex::scoped_lock lock(m_mutex);
        while (!m_done) {
            if (host->isShutDown()) return HttpStreamResponsePtr();
            m_cond.wait_for(lock, boost::chrono::milliseconds(10));
        }
        return m_response;
    }

private:
    bool m_done = false;
    boost::condition_variable m_cond;
    boost::mutex m_mutex;  // guards m_done and m_response
    HttpStreamResponsePtr m_response;
};

void sync_completion(const boost::weak_ptr<SyncHTTPHelper>& weak, bool success,
                     const HeaderMap& headers, const boost::shared_array<uint8_t>& data,
                     unsigned long size) {
    if (const boost::shared_ptr<SyncHTTPHelper> helper = weak.lock())
        helper->getURLCallback(success, headers, data, size);
}

}  // namespace

SimpleStreamHelperPtr SimpleStreamHelper::AsyncGet(const BrowserHostPtr& host, const URI& uri,
                                                   const HttpCallback& callback, bool cache,
                                                   unsigned long bufferSize) {
    BrowserStreamRequest request = makeStreamRequest(uri, cache, bufferSize);
    request.callback = callback;
    return AsyncRequest(host, request);
}

SimpleStreamHelperPtr SimpleStreamHelper::AsyncPost(const BrowserHostPtr& host, const URI& uri,
                                                    const std::string& postdata,
                                                    const HttpCallback& callback, bool cache,
                                                    unsigned long bufferSize) {
    BrowserStreamRequest request = makeStreamRequest(uri, cache, bufferSize, &postdata);
    request.callback = callback;
    return AsyncRequest(host, request);
}

SimpleStreamHelperPtr SimpleStreamHelper::AsyncRequest(const BrowserHostConstPtr& host,
                                                       const BrowserStreamRequest& request) {
    if (request.callback.empty()) throw std::runtime_error("Invalid callback");
    if (!host->isMainThread()) {
        SimpleStreamHelperPtr (*self)(const BrowserHostConstPtr&, const BrowserStreamRequest&) =
            &SimpleStreamHelper::AsyncRequest;
        return host->CallOnMainThread(boost::bind(self, host, request));
    }
    // Stream creation changes the host's stream table: the host is ours to use on this thread.
    const BrowserStreamPtr stream =
        boost::const_pointer_cast<BrowserHost>(host)->createStream(request, false);
    return AsyncRequest(host, stream, request);
}

SimpleStreamHelperPtr SimpleStreamHelper::AsyncRequest(const BrowserHostConstPtr& host,
                                                       const BrowserStreamPtr& stream,
                                                       const BrowserStreamRequest& request) {
    if (!host->isMainThread()) {
        SimpleStreamHelperPtr (*self)(const BrowserHostConstPtr&, const BrowserStreamPtr&,
                                      const BrowserStreamRequest&) =
            &SimpleStreamHelper::AsyncRequest;
        return host->CallOnMainThread(boost::bind(self, host, stream, request));
    }
    if (!stream) return SimpleStreamHelperPtr();  // refused by the browser
    const SimpleStreamHelperPtr helper =
        boost::make_shared<SimpleStreamHelper>(request.callback, request.bufferSize);
    helper->keepReference(helper);
    stream->AttachObserver(helper);
    return helper;
}

HttpStreamResponsePtr SimpleStreamHelper::SynchronousGet(const BrowserHostPtr& host, const URI& uri,
                                                         bool cache, unsigned long bufferSize) {
    return SynchronousRequest(host, makeStreamRequest(uri, cache, bufferSize));
}

HttpStreamResponsePtr SimpleStreamHelper::SynchronousPost(const BrowserHostPtr& host,
                                                          const URI& uri,
                                                          const std::string& postdata, bool cache,
                                                          unsigned long bufferSize) {
    return SynchronousRequest(host, makeStreamRequest(uri, cache, bufferSize, &postdata));
}

HttpStreamResponsePtr SimpleStreamHelper::SynchronousRequest(const BrowserHostPtr& host,
                                                             const BrowserStreamRequest& request) {
    if (!host) return HttpStreamResponsePtr();
    if (host->isMainThread()) {
        // The stream's events arrive on this very thread: a wait here would never end.
        Log::error("SimpleStreamHelper", "A synchronous fetch on the main thread is refused",
                   __FILE__, __LINE__, __func__);
        return HttpStreamResponsePtr();
    }
    try {
        const boost::shared_ptr<SyncHTTPHelper> waiter = boost::make_shared<SyncHTTPHelper>();
        BrowserStreamRequest copy(request);
        copy.callback = boost::bind(&sync_completion, boost::weak_ptr<SyncHTTPHelper>(waiter),
                                    boost::placeholders::_1, boost::placeholders::_2,
                                    boost::placeholders::_3, boost::placeholders::_4);
        SimpleStreamHelperPtr fetch = AsyncRequest(host, copy);
        if (!fetch) return HttpStreamResponsePtr();  // refused: nothing will complete
        const HttpStreamResponsePtr response = waiter->waitForDone(host);
        // The fetch and its stream are the main thread's: let go of them there. A host that
        // has shut down refuses the call, and they go here, disconnected from the browser.
        host->ScheduleOnMainThread(fetch, [] {});
        return response;
    } catch (const std::exception& e) {
        Log::warn("SimpleStreamHelper", std::string("Synchronous fetch failed: ") + e.what(),
                  __FILE__, __LINE__, __func__);
        return HttpStreamResponsePtr();
    }
}

HeaderMap SimpleStreamHelper::parse_http_headers(const std::string& headers) {
    HeaderMap result;
    size_t begin = 0;
    while (begin <= headers.size()) {
        const size_t end = headers.find_first_of("\r\n", begin);
        std::string line =
            headers.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        boost::algorithm::trim(line);
        const size_t colon = line.find(':');
        if (!line.empty() && colon != std::string::npos) {
            result.insert(
                HeaderMap::value_type(boost::algorithm::trim_copy(line.substr(0, colon)),
                                      boost::algorithm::trim_copy(line.substr(colon + 1))));
        }
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return result;
}

SimpleStreamHelper::SimpleStreamHelper(const HttpCallback& callback, unsigned long blockSize)
    : m_blockSize(blockSize ? blockSize : default_block_size),
      m_received(0),
      m_callback(callback) {}

SimpleStreamHelper::~SimpleStreamHelper() {}

void SimpleStreamHelper::keepReference(const SimpleStreamHelperPtr& self) {
    m_self = self;
}

bool SimpleStreamHelper::onStreamDataArrived(StreamDataArrivedEvent* event, BrowserStream*) {
    m_received += event->length;
    // Positions are 64-bit. Each block up to the one the bytes land in exists (zero-filled), so
    // events that skip ahead or come out of order still land in their own block; every copy is
    // cut at its block's end.
    if (event->offset < 0) return false;
    uint64_t position = static_cast<uint64_t>(event->offset);
    uint64_t remaining = event->length;
    const uint8_t* source = static_cast<const uint8_t*>(event->data);
    while (remaining > 0) {
        const uint64_t index = position / m_blockSize;
        const uint64_t offset = position % m_blockSize;
        while (m_blocks.size() < index + 1)
            m_blocks.push_back(boost::shared_array<uint8_t>(new uint8_t[m_blockSize]()));
        BlockList::iterator block = m_blocks.begin();
        std::advance(block, static_cast<long>(index));
        const uint64_t count = std::min<uint64_t>(remaining, m_blockSize - offset);
        std::memcpy(block->get() + offset, source, static_cast<size_t>(count));
        source += count;
        position += count;
        remaining -= count;
    }
    return false;
}

bool SimpleStreamHelper::onStreamOpened(StreamOpenedEvent*, BrowserStream*) {
    return false;
}

void SimpleStreamHelper::joinBlocks() {
    m_data.reset(new uint8_t[m_received]());
    uint64_t start = 0;
    for (const boost::shared_array<uint8_t>& block : m_blocks) {
        if (start >= m_received) break;
        const uint64_t count = std::min<uint64_t>(m_received - start, m_blockSize);
        std::memcpy(m_data.get() + start, block.get(), static_cast<size_t>(count));
        start += m_blockSize;
    }
    m_blocks.clear();
}

bool SimpleStreamHelper::onStreamCompleted(StreamCompletedEvent* event, BrowserStream* stream) {
    // Taken out first: the callback runs once, and the self-hold goes even when it throws. The
    // stream's dispatch holds this helper while the call runs.
    HttpCallback callback;
    callback.swap(m_callback);
    const SimpleStreamHelperPtr self = m_self;
    m_self.reset();
    if (!event->success) {
        if (callback) callback(false, HeaderMap(), boost::shared_array<uint8_t>(), m_received);
        return false;
    }
    if (!m_data) joinBlocks();
    if (callback && stream)
        callback(true, parse_http_headers(stream->getHeaders()), m_data, m_received);
    return false;
}

}  // namespace PF
