/*
 * Answers the browser's stream calls by finding the stream object through the raw pointer in the
 * NPStream's pdata, or in the notify data, and forwarding to it. NewStream connects the two, first
 * making an object if the browser started the stream itself and the core accepts it. Data and the
 * cache file name then pass to the object as signals. DestroyStream and URLNotify report the two
 * ends that release the object's hold on itself, and either may come first.
 */
#include "NpapiCore/NpapiStreamEntries.h"

#include <boost/pointer_cast.hpp>
#include <string>

#include "NpapiCore/NpapiBrowserHost.h"
#include "NpapiCore/NpapiStream.h"
#include "PluginCore/PluginCore.h"
#include "PluginCore/SimpleStreamHelper.h"
#include "ScriptingCore/BrowserStreamRequest.h"
#include "ScriptingCore/URI.h"
#include "ScriptingCore/utf8_tools.h"

namespace PF {
namespace Npapi {
namespace StreamEntries {

namespace {

// A strong reference on the object behind a raw pointer the browser gave back, for the call.
NpapiStreamPtr held(void* data) {
    // The pointer must have been stored as an NpapiStream*, since a cast back from void* adjusts
    // nothing, and its object must still be alive. The reference returned keeps it so even if the
    // call drops the object's hold on itself.
    if (!data) return NpapiStreamPtr();
    NpapiStream* stream = static_cast<NpapiStream*>(data);
    return boost::static_pointer_cast<NpapiStream>(stream->shared_from_this());
}

NpapiStreamPtr object_of(NPStream* stream) {
    return stream ? held(stream->pdata) : NpapiStreamPtr();
}

// A stream the browser started itself, when the core takes it; else null.
NpapiStreamPtr unsolicited(NpapiBrowserHost& host, PluginCore* core, NPStream* stream,
                           NPBool seekable) {
    if (!core) return NpapiStreamPtr();
    BrowserStreamRequest request(URI::fromString(stream->url ? stream->url : ""), "GET");
    request.lastModified = stream->lastmodified;
    if (stream->headers) request.headers = SimpleStreamHelper::parse_http_headers(stream->headers);
    request.seekable = seekable != 0;
    // The core's decision is read back from the request: accepted, and optionally a sink.
    core->handleUnsolicitedStream(request);
    if (!request.accepted) return NpapiStreamPtr();
    const NpapiStreamPtr object =
        boost::dynamic_pointer_cast<NpapiStream>(host.createUnsolicitedStream(request));
    // Attached before NewStream signals the opening, so the sink receives that event too.
    if (object && request.sink) object->AttachObserver(request.sink);
    return object;
}

}  // namespace

NPError NewStream(NpapiBrowserHost& host, PluginCore* core, NPMIMEType type, NPStream* stream,
                  NPBool seekable, uint16_t* stype) {
    if (!stream) return NPERR_INVALID_PARAM;
    // For a stream the plug-in asked for, the object arrives as notify data; copying it to pdata
    // lets the later calls find it from the NPStream alone.
    if (!stream->pdata && stream->notifyData) stream->pdata = stream->notifyData;
    NpapiStreamPtr object = object_of(stream);
    if (!object) {
        object = unsolicited(host, core, stream, seekable);
        if (!object) return NPERR_NO_ERROR;  // not taken: later writes answer -1
        stream->pdata = object.get();
    }
    object->setMimeType(type ? type : "");
    object->setStream(stream);
    object->setLength(stream->end);
    object->setUrl(stream->url ? stream->url : "");
    if (stream->headers) object->setHeaders(stream->headers);
    object->setSeekableByServer(seekable != 0);
    // Both answers must be set by now. Disconnecting a refused stream lets URLNotify count its end
    // as well as its notification, which releases the object.
    if (object->isSeekableRequested() && !object->isSeekableByServer()) {
        object->signalFailedOpen();
        object->setStream(nullptr);
        return NPERR_STREAM_NOT_SEEKABLE;
    }
    // Seeking wins over caching: a stream that is both is opened as NP_SEEK, not NP_ASFILE.
    if (stype) {
        *stype = object->isSeekable() ? NP_SEEK : object->isCached() ? NP_ASFILE : NP_NORMAL;
    }
    signalStreamOpened(object.get());
    return NPERR_NO_ERROR;
}

int32_t WriteReady(NPStream* stream) {
    const NpapiStreamPtr object = object_of(stream);
    if (!object) return -1;
    // The same limit that signalDataArrived applies, so a write no larger than this is taken
    // whole.
    return static_cast<int32_t>(object->getInternalBufferSize());
}

int32_t Write(NPStream* stream, int32_t offset, int32_t len, void* buffer) {
    const NpapiStreamPtr object = object_of(stream);
    if (!object) return -1;
    return object->signalDataArrived(buffer, len, offset);
}

void StreamAsFile(NPStream* stream, const char* fname) {
    const NpapiStreamPtr object = object_of(stream);
    if (!object || !fname) return;
    const std::string bytes(fname);
    std::wstring name;
    // The conversion throws before it assigns, so the fallback starts from an empty name. Its cast
    // through unsigned char keeps byte 0xE9 as character 0xE9; a signed char would be
    // sign-extended.
    try {
        name = utf8_to_wstring(bytes);
    } catch (...) {
        // Not UTF-8: each byte is one character of the same value.
        for (char c : bytes) name += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    object->signalCacheFilename(name);
}

NPError DestroyStream(NPStream* stream, NPReason reason) {
    const NpapiStreamPtr object = object_of(stream);
    if (!object || !object->getStream()) return NPERR_NO_ERROR;
    // Disconnected first, so the close inside signalCompleted returns at once and does not ask the
    // browser to end a stream it is already ending.
    object->setStream(nullptr);
    stream->pdata = nullptr;
    stream->notifyData = nullptr;
    if (!object->isCompleted()) object->signalCompleted(reason == NPRES_DONE);
    object->setDestroyed();
    return NPERR_NO_ERROR;
}

void URLNotify(const char*, NPReason reason, void* notifyData) {
    const NpapiStreamPtr object = held(notifyData);
    if (!object) return;
    // After DestroyStream the stream is usually completed already, and the check avoids a second
    // signal. For a request that failed before opening, this is where observers learn of it.
    if (!object->isCompleted()) object->signalCompleted(reason == NPRES_DONE);
    // A stream that never connected (the request failed before the browser opened it, or its
    // open was refused) gets no end of its own from the browser: this is its last word.
    if (!object->getStream()) object->setDestroyed();
    // A seekable stream that succeeded may still be connected here; it then keeps holding itself
    // until its end comes.
    object->setNotified();
}

void signalStreamOpened(BrowserStream* stream) {
    // A null pointer or another kind of stream gives null here and is ignored.
    NpapiStream* object = dynamic_cast<NpapiStream*>(stream);
    if (object && !object->isCompleted()) object->signalOpened();
}

}  // namespace StreamEntries
}  // namespace Npapi
}  // namespace PF
