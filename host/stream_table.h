#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "host/glib_loop.h"
#include "npapi/npapi_functions.h"

namespace tirov_host {

class browser;
struct http_answer;

// The streams the host serves to the module, as a browser does. A URL without a scheme is a file
// beside the page; "file://" URLs are files; "http://127.0.0.1..." is fetched with libcurl on a
// thread of its own. Every other URL is refused.
//
// When the data is in, the module gets NPP_NewStream on the main loop (a file is seekable; an
// http answer is when it says "Accept-Ranges: bytes") and then, by the type it chooses: the data
// in chunks of at most 1024 bytes, one NPP_WriteReady and NPP_Write per main-loop turn (normal
// and as-file streams); nothing until it asks for byte ranges with NPN_RequestRead (seek
// streams); the file (as-file streams: a copy in the temporary folder for http). The stream ends
// with NPP_DestroyStream and, for a request with notification, NPP_URLNotify. A request that
// fails (no such file, an HTTP error, no answer) only notifies, with NPRES_NETWORK_ERR; so does
// a stream whose NPP_NewStream answers an error. NPN_DestroyStream ends a stream on the next
// turn with its reason, and an instance's streams end with NPRES_USER_BREAK before its
// NPP_Destroy.
//
// Main thread only (the fetch threads only fetch and leave their answer for the main thread).
class stream_table {
public:
    explicit stream_table(browser& owner);
    // Stops and joins the fetches still running; nothing more reaches the module.
    ~stream_table();
    stream_table(const stream_table&) = delete;
    stream_table& operator=(const stream_table&) = delete;

    // NPN_GetURL(Notify) and NPN_PostURL(Notify) with no target. `body` of a POST: header lines,
    // a blank line, the data. NPERR_INVALID_URL for a URL the host does not serve.
    NPError request(NPP npp, const char* url, bool notify, void* notify_data, bool post,
                    const std::string& body);
    NPError request_read(NPStream* stream, NPByteRange* ranges);
    NPError destroy(NPP npp, NPStream* stream, NPReason reason);
    // Before NPP_Destroy: every stream of the instance ends now, with NPRES_USER_BREAK.
    void end_instance(NPP npp);

private:
    struct record {
        unsigned id = 0;
        NPP npp = nullptr;
        std::string url;  // absolute
        bool notify = false;
        void* notify_data = nullptr;
        NPStream stream{};
        std::string mime;
        std::string headers;  // raw block; empty for files
        std::string data;
        std::string file;  // the data as a file, for as-file streams
        bool temporary_file = false;
        bool seekable = false;
        uint16_t type = NP_NORMAL;
        bool opened = false;  // NPP_NewStream answered 0
        bool ending = false;  // NPN_DestroyStream came; its end is queued
        uint64_t next = 0;    // the next byte pushed to a normal stream
        std::deque<std::pair<uint64_t, uint64_t>> ranges;  // seek: [begin, end) still to write
        std::unique_ptr<timeout_source> pump;
        std::atomic<bool> cancelled{false};
        std::thread fetcher;
        // The fetch thread's answer, taken by the main thread's poll; GLib is not handed work
        // from the fetch thread.
        std::mutex answer_mutex;
        std::unique_ptr<http_answer> answer;
        std::unique_ptr<timeout_source> answer_poll;
    };
    typedef std::list<std::unique_ptr<record>> record_list;

    record* find(unsigned id);
    record* find(const NPStream* stream);
    // The data is in (or the request failed): NPP_NewStream and what its type asks for.
    void loaded(unsigned id, bool ok, const std::string& mime, const std::string& headers,
                std::string data);
    // The main thread's poll of a running fetch; false once its answer has been taken.
    bool poll_fetch(unsigned id);
    void fetched(unsigned id, const http_answer& answer);
    void start_pump(record& r);
    // One chunk; false when the pump should stop.
    bool pump(unsigned id);
    // NPP_DestroyStream (when open) and NPP_URLNotify (when asked for), then the record goes.
    void finish(unsigned id, NPReason reason);
    void remove(unsigned id);
    // The file path of a URL the host serves from files; empty for others.
    std::string file_path(const std::string& url) const;

    browser& m_browser;
    record_list m_records;
    unsigned m_next_id = 1;
    // Posted tasks hold this weakly: one that runs after the table has gone does nothing.
    std::shared_ptr<stream_table*> m_self;
};

}  // namespace tirov_host
