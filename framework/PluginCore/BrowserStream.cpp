/*
 * Holds the parts of a stream that need no browser: its starting state, the farewell event, the
 * typed shared pointer and the single-range read, which goes through the binding's readRanges.
 */
#include "PluginCore/BrowserStream.h"

#include <boost/pointer_cast.hpp>

#include "PluginCore/PluginEvents/StreamEvents.h"

namespace PF {

BrowserStream::BrowserStream(const std::string& url, bool cache, bool seekable,
                             unsigned long internalBufferSize)
    : m_url(url),
      m_seekableRequested(seekable),
      m_seekableByServer(false),
      m_cached(cache),
      m_internalBufferSize(internalBufferSize),
      m_length(0),
      m_completed(false),
      m_opened(false) {}

BrowserStream::~BrowserStream() {
    // The derived part is already gone and no owner is left, so an observer must not call the pure
    // virtual methods, and shared_from_this() throws.
    StreamDestroyedEvent destroyed(this);
    SendEvent(&destroyed);
}

boost::shared_ptr<BrowserStream> BrowserStream::shared_from_this() {
    return boost::static_pointer_cast<BrowserStream>(PluginEventSource::shared_from_this());
}

bool BrowserStream::readRange(unsigned long start, unsigned long end) {
    // The end is exclusive: readRange(0, 100) asks for one range, bytes 0 to 99.
    return readRanges(std::vector<Range>(1, Range(start, end)));
}

}  // namespace PF
