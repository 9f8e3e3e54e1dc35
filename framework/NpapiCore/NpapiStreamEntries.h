#pragma once

#include <cstdint>

#include "npapi/npapi_types.h"

namespace PF {

class BrowserStream;
class PluginCore;

namespace Npapi {

class NpapiBrowserHost;

// The instance's side of the browser's stream callbacks: each NPP stream entry of an instance
// comes here, finds the stream object the browser stream carries (its pdata, or for a stream the
// plug-in asked for, its notify data) and relays the call to it. The object is held by a strong
// reference for the whole call, so nothing it does frees it under the call.
//
// Main thread only, as the browser calls the entries.
namespace StreamEntries {

// Connects the stream object and chooses the stream type (seek, as file, normal). A stream the
// browser started on its own is offered to `core` (may be null: nothing is taken). 13
// (NPERR_STREAM_NOT_SEEKABLE) when a seekable stream was asked for and the server cannot seek.
NPError NewStream(NpapiBrowserHost& host, PluginCore* core, NPMIMEType type, NPStream* stream,
                  NPBool seekable, uint16_t* stype);
// -1 for a stream without an object (the browser then ends it).
int32_t WriteReady(NPStream* stream);
int32_t Write(NPStream* stream, int32_t offset, int32_t len, void* buffer);
// The file name is UTF-8; bytes that are not valid UTF-8 are taken one character each.
void StreamAsFile(NPStream* stream, const char* fname);
// The browser ends the stream: disconnected, completed with the browser's success. Always 0.
NPError DestroyStream(NPStream* stream, NPReason reason);
// The URL request ended; `notifyData` is the stream object of a request the plug-in made.
void URLNotify(const char* url, NPReason reason, void* notifyData);
// Opens the stream when it is one of ours and not completed yet.
void signalStreamOpened(BrowserStream* stream);

}  // namespace StreamEntries
}  // namespace Npapi
}  // namespace PF
