#pragma once

#include <boost/function.hpp>
#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <string>

#include "ScriptingCore/URI.h"

namespace PF {

class PluginEventSink;

// Response headers by name, in the order they came; a repeated name has one entry per line.
typedef std::multimap<std::string, std::string> HeaderMap;

// The completion of a whole fetch: success, the response headers, the data and its size.
typedef boost::function<void(bool success, const HeaderMap& headers,
                             const boost::shared_array<uint8_t>& data, const unsigned long size)>
    HttpCallback;

// The description of one browser stream: what to fetch and how, who observes it, and (for a
// stream the browser opened on its own) whether a handler took it. A plain value; copied freely
// across threads before the stream exists.
class BrowserStreamRequest {
public:
    BrowserStreamRequest(const URI& uri, const std::string& method) : uri(uri), method(method) {}

    URI uri;
    std::string method;         // "GET" or "POST"
    std::string postdata;       // the body of a POST
    std::string postheaders;    // header lines before a POST body; empty: a form's type
    HeaderMap headers;          // the response headers of a stream the browser opened itself
    uint32_t lastModified = 0;  // seconds since 1970, as the browser gives it
    bool cache = false;         // ask for the data as a file too
    bool seekable = false;      // ask for a stream that serves byte ranges
    unsigned long bufferSize = 131072;        // the most bytes one data event carries
    bool accepted = false;                    // set by a handler that takes an unsolicited stream
    boost::shared_ptr<PluginEventSink> sink;  // attached to the stream when it is made
    HttpCallback callback;                    // a whole fetch through the simple stream helper
};

// A GET of `uri`, or with `postdata` a POST of it, with the given caching and block size.
inline BrowserStreamRequest makeStreamRequest(const URI& uri, bool cache, unsigned long bufferSize,
                                              const std::string* postdata = nullptr) {
    BrowserStreamRequest request(uri, postdata ? "POST" : "GET");
    request.cache = cache;
    request.bufferSize = bufferSize;
    if (postdata) request.postdata = *postdata;
    return request;
}

}  // namespace PF
