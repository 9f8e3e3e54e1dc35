#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <utility>
#include <vector>

#include "PluginCore/PluginEventSource.h"

namespace PF {

// A transfer that the browser performs for the plug-in: a GET or POST of a URL, or a stream the
// browser opened on its own. This base keeps the stream's properties and sends its events to
// the observers; the browser binding reads, writes and closes it and sends the events.
//
// Always owned by a boost::shared_ptr. Threads: the browser's main thread only.
class BrowserStream : public PluginEventSource {
public:
    // A byte range: first byte and the byte after the last.
    typedef std::pair<unsigned long, unsigned long> Range;

    BrowserStream(const std::string& url, bool cache, bool seekable,
                  unsigned long internalBufferSize);
    // Tells the observers that the stream goes (StreamDestroyedEvent).
    ~BrowserStream() override;

    // The stream as a shared pointer to this class; boost::bad_weak_ptr without an owner.
    virtual boost::shared_ptr<BrowserStream> shared_from_this();

    // Asks for the bytes from `start` up to `end`; whether the request went out.
    virtual bool readRange(unsigned long start, unsigned long end);
    virtual bool readRanges(const std::vector<Range>& ranges) = 0;
    // Writes `dataLength` bytes to the stream; `written` gets the browser's count. Whether all
    // were taken.
    virtual bool write(const char* data, unsigned long dataLength, unsigned long& written) = 0;
    // Ends the stream; whether the browser agreed.
    virtual bool close() = 0;

    virtual std::string getUrl() const { return m_url; }
    virtual bool isSeekableByServer() const { return m_seekableByServer; }
    virtual bool isSeekableRequested() const { return m_seekableRequested; }
    // Seekable only when both the plug-in asked for it and the server allows it.
    virtual bool isSeekable() const { return isSeekableRequested() && isSeekableByServer(); }
    virtual bool isCached() const { return m_cached; }
    virtual bool isCompleted() const { return m_completed; }
    virtual bool isOpen() const { return m_opened; }
    virtual std::string getMimeType() const { return m_mimeType; }
    virtual std::wstring getCacheFilename() const { return m_cacheFilename; }
    // The raw response header block; empty when the browser gave none.
    virtual std::string getHeaders() const { return m_headers; }
    virtual unsigned long getInternalBufferSize() const { return m_internalBufferSize; }
    // The stream's length in bytes; 0 when unknown.
    virtual unsigned long getLength() const { return m_length; }

    virtual void setUrl(const std::string& url) { m_url = url; }
    virtual void setSeekableByServer(bool seekable) { m_seekableByServer = seekable; }
    virtual void setCached(bool cached) { m_cached = cached; }
    virtual void setCompleted(bool completed) { m_completed = completed; }
    virtual void setOpen(bool open) { m_opened = open; }
    virtual void setMimeType(const std::string& mimeType) { m_mimeType = mimeType; }
    virtual void setCacheFilename(const std::wstring& name) { m_cacheFilename = name; }
    virtual void setHeaders(const std::string& headers) { m_headers = headers; }
    virtual void setInternalBufferSize(unsigned long size) { m_internalBufferSize = size; }
    virtual void setLength(unsigned long length) { m_length = length; }

private:
    std::string m_url;
    bool m_seekableRequested;
    bool m_seekableByServer;
    bool m_cached;
    unsigned long m_internalBufferSize;
    std::wstring m_cacheFilename;
    unsigned long m_length;
    std::string m_mimeType;
    bool m_completed;
    bool m_opened;
    std::string m_headers;
};

typedef boost::shared_ptr<BrowserStream> BrowserStreamPtr;
typedef boost::weak_ptr<BrowserStream> BrowserStreamWeakPtr;

}  // namespace PF
