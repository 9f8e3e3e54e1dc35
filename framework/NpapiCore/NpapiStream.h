#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "PluginCore/BrowserStream.h"
#include "npapi/npapi_types.h"

namespace PF {
namespace Npapi {

class NpapiBrowserHost;
typedef boost::shared_ptr<NpapiBrowserHost> NpapiBrowserHostPtr;
typedef boost::weak_ptr<NpapiBrowserHost> NpapiBrowserHostWeakPtr;

class NpapiStream;
typedef boost::shared_ptr<NpapiStream> NpapiStreamPtr;

// One NPStream that the browser opens for the plug-in, asked for through the host or opened by
// the browser itself. The browser's stream callbacks, relayed by the instance object, become
// stream events for the observers; ranges, writes and closing go to the browser through the host.
//
// The stream holds itself (setCreated) while the browser may still call back for it: until both
// the browser's end of the stream (destroyed) and its URL notification (notified) have come.
// Closing it from the plug-in side counts as the stream's end, since the browser's own end then
// finds nothing to tell.
//
// Threads: the browser's main thread only. The host is held weakly: a stream whose host has gone
// makes no browser call and answers false.
class NpapiStream : public BrowserStream {
public:
    NpapiStream(const std::string& url, bool cache, bool seekable, unsigned long internalBufferSize,
                const NpapiBrowserHostPtr& host);
    // Closes the stream first.
    ~NpapiStream() override;

    bool readRanges(const std::vector<Range>& ranges) override;
    bool write(const char* data, unsigned long dataLength, unsigned long& written) override;
    // Ends a connected stream: observers of an open stream get a completed event (success);
    // the browser stream forgets this object; the browser is asked to end it (user break).
    // Whether the browser agreed; false for a stream that is not connected.
    bool close() override;

    virtual void setCreated();
    virtual void setDestroyed();
    virtual void setNotified();

    // One NPP_Write: the number of bytes taken (at most the internal buffer size; a negative
    // length counts as 0). An open stream sends them as a data event.
    virtual int32_t signalDataArrived(void* buffer, int32_t len, int32_t offset);
    virtual void signalOpened();
    virtual void signalFailedOpen();
    // The transfer ended: completes the stream once (a seekable stream that succeeded stays
    // usable for ranges), closes it and sends the completed event.
    virtual void signalCompleted(bool success);
    virtual void signalCacheFilename(const std::wstring& filename);

    virtual void setStream(NPStream* stream);
    virtual NPStream* getStream() const;
    // The host while it lives; empty after.
    virtual NpapiBrowserHostPtr getHost() const;

    bool isDestroyed() const { return m_destroyed; }
    bool isNotified() const { return m_notified; }
    // Whether the stream holds itself.
    bool isSelfHeld() const { return static_cast<bool>(m_self); }

private:
    NPStream* m_stream;
    NpapiBrowserHostWeakPtr m_host;
    NpapiStreamPtr m_self;
    bool m_destroyed;
    bool m_notified;
};

}  // namespace Npapi
}  // namespace PF
