/*
 * Turns the browser's calls for one stream into events for its observers, and the plug-in's
 * writes, range requests and closing into calls on the host. Two pieces of state decide what is
 * possible: the connected NPStream, without which close, write and readRanges answer false, and
 * the open flag. The self reference taken by setCreated goes when the later of setDestroyed and
 * setNotified runs, in either order. Both signalCompleted and the destructor end in close.
 */
#include "NpapiCore/NpapiStream.h"

#include <algorithm>
#include <boost/pointer_cast.hpp>
#include <limits>

#include "NpapiCore/NpapiBrowserHost.h"
#include "PluginCore/PluginEvents/StreamEvents.h"

namespace PF {
namespace Npapi {

NpapiStream::NpapiStream(const std::string& url, bool cache, bool seekable,
                         unsigned long internalBufferSize, const NpapiBrowserHostPtr& host)
    : BrowserStream(url, cache, seekable, internalBufferSize),
      m_stream(nullptr),
      m_host(host),
      m_destroyed(false),
      m_notified(false) {}

NpapiStream::~NpapiStream() {
    // The last reference is already gone here, so the hold that close tries to take stays empty.
    close();
}

void NpapiStream::setStream(NPStream* stream) {
    // Null disconnects the stream, after which close returns at once and makes no browser call.
    m_stream = stream;
}

NPStream* NpapiStream::getStream() const {
    return m_stream;
}

NpapiBrowserHostPtr NpapiStream::getHost() const {
    return m_host.lock();
}

void NpapiStream::setCreated() {
    // shared_from_this needs an existing shared owner, so this cannot run from the constructor.
    // The cycle it makes is deliberate and ends only with m_self.reset().
    m_self = boost::static_pointer_cast<NpapiStream>(shared_from_this());
}

void NpapiStream::setDestroyed() {
    m_destroyed = true;
    // The reset may delete this object, so nothing may touch a member after it; callers that go on
    // need a reference of their own.
    if (m_notified) m_self.reset();
}

void NpapiStream::setNotified() {
    m_notified = true;
    if (m_destroyed) m_self.reset();
}

void NpapiStream::signalOpened() {
    // Set before the event, so that an observer can already write or ask for ranges from its
    // handler.
    setOpen(true);
    StreamOpenedEvent opened(this);
    SendEvent(&opened);
}

void NpapiStream::signalFailedOpen() {
    StreamFailedOpenEvent failed(this);
    SendEvent(&failed);
}

int32_t NpapiStream::signalDataArrived(void* buffer, int32_t len, int32_t offset) {
    const uint64_t length = len > 0 ? static_cast<uint64_t>(len) : 0;
    // With a 4096-byte buffer, an offer of 5000 bytes is answered with 4096.
    const uint64_t taken = std::min<uint64_t>(length, getInternalBufferSize());
    if (taken == 0) return 0;
    float progress = 0;
    // A length of 0 leaves the progress at 0 and avoids the division. Otherwise offset 4096 with
    // 4096 bytes of 16384 gives 50. The sum is made in 64 bits because two int32_t values could
    // overflow.
    if (getLength() != 0) {
        const int64_t reached = static_cast<int64_t>(offset) + static_cast<int64_t>(length);
        progress = static_cast<float>(reached) / static_cast<float>(getLength()) * 100.0f;
    }
    // Bytes for a stream that is not open are counted as taken, but no observer sees them.
    if (!isOpen()) return static_cast<int32_t>(taken);
    StreamDataArrivedEvent arrived(this, buffer, taken, offset, progress);
    SendEvent(&arrived);
    return static_cast<int32_t>(taken);
}

void NpapiStream::signalCompleted(bool success) {
    if (isSeekable() && success) return;
    if (isCompleted()) return;
    const boost::shared_ptr<PluginEventSource> hold =
        weak_from_this().lock();  // close may drop m_self
    // Marked before close and the event, so a nested call made by an observer stops at the check
    // above.
    setCompleted(true);
    close();
    StreamCompletedEvent completed(this, success);
    SendEvent(&completed);
}

void NpapiStream::signalCacheFilename(const std::wstring& filename) {
    setCacheFilename(filename);
}

bool NpapiStream::close() {
    // Kept in a local because the member is cleared before the browser call that still needs the
    // pointer.
    NPStream* const stream = m_stream;
    if (!stream) return false;
    const boost::shared_ptr<PluginEventSource> hold =
        weak_from_this().lock();  // setDestroyed may drop m_self
    if (isOpen()) {
        StreamCompletedEvent completed(this, true);
        SendEvent(&completed);
    }
    setOpen(false);
    // Disconnected before the browser hears of it: its own end of this stream, which may come
    // inside the call below or later, finds no object. Our end counts as the stream's end.
    m_stream = nullptr;
    stream->pdata = nullptr;
    const NpapiBrowserHostPtr host = getHost();
    // Without a host the answer is false, yet the stream still counts as destroyed below.
    const bool ended = host && host->DestroyStream(stream, NPRES_USER_BREAK) == NPERR_NO_ERROR;
    setDestroyed();
    return ended;
}

bool NpapiStream::write(const char* data, unsigned long dataLength, unsigned long& written) {
    if (!m_stream || !isOpen()) return false;
    if (dataLength > static_cast<unsigned long>(std::numeric_limits<int32_t>::max())) return false;
    const NpapiBrowserHostPtr host = getHost();
    if (!host) return false;
    const int32_t answer =
        host->Write(m_stream, static_cast<int32_t>(dataLength), const_cast<char*>(data));
    // If the browser takes 600 of 1000 bytes, written is 600 and the result false; a negative
    // answer gives 0 and false. The early refusals above leave written untouched.
    written = answer > 0 ? static_cast<unsigned long>(answer) : 0;
    return answer >= 0 && static_cast<unsigned long>(answer) == dataLength;
}

bool NpapiStream::readRanges(const std::vector<Range>& ranges) {
    if (!m_stream || !isSeekable() || !isOpen()) return false;
    if (ranges.empty()) return true;
    const unsigned long limit = static_cast<unsigned long>(std::numeric_limits<int32_t>::max());
    // Sized in full at once: the entries point at each other, and growing the vector would move
    // them.
    std::vector<NPByteRange> list(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        // A range that ends before it starts, or lies beyond what the browser can name, is
        // refused rather than sent as a wrapped length.
        if (ranges[i].second < ranges[i].first || ranges[i].first > limit ||
            ranges[i].second - ranges[i].first > std::numeric_limits<uint32_t>::max())
            return false;
        // The second value of a range is its end, not included: (100, 300) becomes offset 100,
        // length 200.
        list[i].offset = static_cast<int32_t>(ranges[i].first);
        list[i].length = static_cast<uint32_t>(ranges[i].second - ranges[i].first);
        list[i].next = i + 1 < ranges.size() ? &list[i + 1] : nullptr;
    }
    const NpapiBrowserHostPtr host = getHost();
    return host && host->RequestRead(m_stream, &list[0]) == NPERR_NO_ERROR;
}

}  // namespace Npapi
}  // namespace PF
