/*
 * Fetches what the module requests by URL, from a local file or over http, and plays it to the
 * module as an NPAPI stream. request makes a record and returns; the content comes later through
 * loaded, which calls NPP_NewStream, and pump then hands out the bytes on main loop turns until
 * finish tells the module of the end and drops the record. The records are the shared state: a
 * call into the module can end a stream, so the code looks the record up by id again after such a
 * call. A fetcher thread is joined before its record goes.
 */
#include "host/stream_table.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/browser.h"
#include "host/http_client.h"
#include "host/instance_call.h"
#include "host/pointer_text.h"

namespace tirov_host {

namespace {

const uint64_t chunk_size = 1024;

std::string reason_text(NPReason reason) {
    switch (reason) {
        case NPRES_DONE:
            return "done";
        case NPRES_NETWORK_ERR:
            return "network error";
        case NPRES_USER_BREAK:
            return "user break";
        default:
            return std::to_string(reason);
    }
}

std::string mime_of_path(const std::string& path) {
    // The last dot of the whole path counts, so "/a.b/readme" yields "b/readme", which matches
    // nothing and gets the default type. The comparison is case-sensitive.
    const size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (ext == "txt") return "text/plain";
    if (ext == "html") return "text/html";
    if (ext == "json") return "application/json";
    return "application/octet-stream";
}

// A header's value in a raw block, by case-insensitive name; empty when absent.
std::string header_value(const std::string& block, const std::string& name) {
    std::istringstream lines(block);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        // The colon must directly follow a name of the same length: "Content-Type: text/plain" has
        // it at 12. Lines without a colon, such as a status line, are passed over.
        if (colon == std::string::npos || colon != name.size()) continue;
        if (g_ascii_strncasecmp(line.c_str(), name.c_str(), name.size()) != 0) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        // Takes off the '\r' that getline leaves. For a blank value the search gives npos, and
        // npos + 1 is 0, so the value stays empty.
        value.erase(value.find_last_not_of(" \t\r") + 1);
        return value;
    }
    return "";
}

// A POST body as the module gives it: header lines, a blank line, the data.
void split_post(const std::string& body, std::vector<std::string>& headers, std::string& data) {
    size_t end = body.find("\n\n");
    size_t skip = 2;
    const size_t crlf = body.find("\r\n\r\n");
    // The earlier of the two separators wins, so a blank line inside the data is not taken for the
    // end of the headers. "A: 1\n\nxy" gives the header "A: 1" and the data "xy".
    if (crlf != std::string::npos && (end == std::string::npos || crlf < end)) {
        end = crlf;
        skip = 4;
    }
    // Without a blank line there are no headers and the whole body is data.
    if (end == std::string::npos) {
        data = body;
        return;
    }
    std::istringstream lines(body.substr(0, end));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) headers.push_back(line);
    }
    data = body.substr(end + skip);
}

}  // namespace

stream_table::stream_table(browser& owner)
    : m_browser(owner), m_self(std::make_shared<stream_table*>(this)) {}

stream_table::~stream_table() {
    // Callbacks already posted to the main loop hold a weak reference and do nothing once this is
    // reset. The module is told nothing about the streams dropped here; only threads and temporary
    // files are cleaned up, since destroying a joinable std::thread would terminate the process.
    m_self.reset();
    for (const std::unique_ptr<record>& r : m_records) {
        r->cancelled = true;
        if (r->fetcher.joinable()) r->fetcher.join();
        if (r->temporary_file) ::unlink(r->file.c_str());
    }
}

// Gives the local path for a URL, or an empty string for a scheme other than file. For the page
// "/www/index.html", "./a.txt" becomes "/www/a.txt"; an absolute path is kept as it is.
std::string stream_table::file_path(const std::string& url) const {
    if (url.compare(0, 7, "file://") == 0) return url.substr(7);
    if (url.find("://") != std::string::npos) return "";
    // Relative to the page's folder.
    const std::string& page = m_browser.page_path();
    const size_t slash = page.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : page.substr(0, slash);
    std::string relative = url;
    while (relative.compare(0, 2, "./") == 0) relative.erase(0, 2);
    if (!relative.empty() && relative[0] == '/') return relative;
    return folder + "/" + relative;
}

stream_table::record* stream_table::find(unsigned id) {
    for (const std::unique_ptr<record>& r : m_records)
        if (r->id == id) return r.get();
    return nullptr;
}

stream_table::record* stream_table::find(const NPStream* stream) {
    for (const std::unique_ptr<record>& r : m_records)
        if (&r->stream == stream) return r.get();
    return nullptr;
}

// Refused requests get an error at once and no NPP_URLNotify. For accepted ones the module hears
// of the stream on a later loop turn, never from inside this call.
NPError stream_table::request(NPP npp, const char* url, bool notify, void* notify_data, bool post,
                              const std::string& body) {
    const std::string text = url ? url : "";
    const std::string path = file_path(text);
    const bool http = is_loopback_http(text);
    // The empty URL needs its own test, because file_path would turn it into the page's folder.
    // Only http can take a POST.
    if (text.empty() || (path.empty() && !http) || (post && !http)) return NPERR_INVALID_URL;

    std::unique_ptr<record> r(new record);
    r->id = m_next_id++;
    r->npp = npp;
    r->url = http ? text : "file://" + path;
    r->notify = notify;
    r->notify_data = notify_data;
    const unsigned id = r->id;
    const std::weak_ptr<stream_table*> self = m_self;
    if (http) {
        std::vector<std::string> headers;
        std::string data;
        if (post) split_post(body, headers, data);
        const std::string target = text;
        // The thread holds a plain pointer to the record. That holds because the record stays at
        // its heap address when the unique_ptr moves into m_records, and because the table's
        // destructor, finish and remove join the thread before the record is freed.
        record* fetching = r.get();
        r->fetcher = std::thread([fetching, target, post, headers, data] {
            std::unique_ptr<http_answer> answer(
                new http_answer(http_fetch(target, post, data, headers, fetching->cancelled)));
            // The fetch runs without the lock, which covers just the handover, so poll_fetch does
            // not wait for the network.
            std::lock_guard<std::mutex> lock(fetching->answer_mutex);
            fetching->answer = std::move(answer);
        });
        // The answer is polled for on the main loop, so the module is called on the main thread
        // and not on the fetcher's.
        r->answer_poll.reset(new timeout_source(5, [this, id] { return poll_fetch(id); }));
    } else {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        // Inserting an empty file's buffer sets the fail bit on content, so that stream's state is
        // ignored and an empty file counts as read. Only a failed open or a read error on in makes
        // ok false.
        const bool ok = in && (content << in.rdbuf(), true) && !in.bad();
        r->file = path;
        r->seekable = true;
        std::string data = ok ? content.str() : std::string();
        const std::string mime = mime_of_path(path);
        // The posted callback is not owned by the record and may run after the table is gone,
        // hence the weak reference and the id in place of pointers.
        post_to_main_loop([self, id, ok, mime, data] {
            if (const std::shared_ptr<stream_table*> table = self.lock())
                (*table)->loaded(id, ok, mime, "", data);
        });
    }
    m_records.push_back(std::move(r));
    return NPERR_NO_ERROR;
}

bool stream_table::poll_fetch(unsigned id) {
    record* r = find(id);
    if (!r) return false;
    std::unique_ptr<http_answer> answer;
    {
        std::lock_guard<std::mutex> lock(r->answer_mutex);
        // A null answer means the fetcher has not finished. Taking it out under the lock leaves
        // the thread nothing more to do with the record.
        answer = std::move(r->answer);
    }
    if (!answer) return true;
    if (r->fetcher.joinable()) r->fetcher.join();
    r->answer_poll.reset();  // from inside its own tick: GLib allows it
    fetched(id, *answer);
    return false;
}

void stream_table::fetched(unsigned id, const http_answer& answer) {
    record* r = find(id);
    if (!r) return;
    // Any status outside 200 to 299 is a failure like a network error, though only the latter
    // prints a line here.
    const bool ok = answer.error.empty() && answer.status >= 200 && answer.status < 300;
    if (!answer.error.empty())
        m_browser.output().err_line("tirov_host: " + r->url + ": " + answer.error);
    r->seekable = header_value(answer.headers, "Accept-Ranges") == "bytes";
    std::string mime = header_value(answer.headers, "Content-Type");
    // Cuts off parameters: "text/html; charset=utf-8" becomes "text/html". Without a semicolon the
    // whole value stays.
    mime = mime.substr(0, mime.find(';'));
    loaded(id, ok, mime.empty() ? "application/octet-stream" : mime, answer.headers, answer.body);
}

void stream_table::loaded(unsigned id, bool ok, const std::string& mime, const std::string& headers,
                          std::string data) {
    record* r = find(id);
    if (!r || r->ending) return;
    // The instance may have gone while the data was on its way. opened is still false, so finish
    // sends no NPP_DestroyStream, only the notification if one was asked for and the instance is
    // live.
    if (!ok || m_browser.instances().state_of(r->npp) != instance_table::npp_state::live) {
        finish(id, NPRES_NETWORK_ERR);
        return;
    }
    r->mime = mime;
    r->headers = headers;
    r->data = std::move(data);
    // The NPStream points into the record's own strings, so url and headers must not change for as
    // long as the module may use the stream.
    r->stream.url = r->url.c_str();
    r->stream.end = static_cast<uint32_t>(std::min<uint64_t>(r->data.size(), UINT32_MAX));
    r->stream.lastmodified = 0;
    r->stream.notifyData = r->notify_data;
    r->stream.headers = r->headers.empty() ? nullptr : r->headers.c_str();

    const NPPluginFuncs& funcs = m_browser.plugin_funcs();
    // The module may leave the type alone, which then means a normal stream.
    uint16_t type = NP_NORMAL;
    NPError answer = NPERR_GENERIC_ERROR;
    if (m_browser.trace().enabled())
        m_browser.trace().print("NPP_NewStream(" + r->url + ", " + r->mime +
                                (r->seekable ? ", seekable)" : ")"));
    // The module gets the type as a writable char pointer, so it is given a copy that lives
    // through the call.
    std::vector<char> mime_copy(r->mime.begin(), r->mime.end());
    mime_copy.push_back('\0');
    try {
        const instance_call call(m_browser, r->npp);
        answer = funcs.newstream
                     ? funcs.newstream(r->npp, mime_copy.data(), &r->stream, r->seekable, &type)
                     : NPERR_GENERIC_ERROR;
    } catch (...) {
        m_browser.breaches().report("NPP_NewStream", "an exception crossed the interface");
    }
    r = find(id);
    if (!r || r->ending) return;
    if (answer != NPERR_NO_ERROR) {
        m_browser.output().err_line("tirov_host: NPP_NewStream for " + r->url + " answered " +
                                    std::to_string(answer));
        finish(id, NPRES_NETWORK_ERR);
        return;
    }
    // From here on destroy accepts the stream and finish owes the module an NPP_DestroyStream.
    r->opened = true;
    r->type = type;
    if (type == NP_SEEK) {
        if (!r->seekable) {
            m_browser.breaches().report("NPP_NewStream",
                                        "chooses NP_SEEK for a stream that "
                                        "cannot seek");
            finish(id, NPRES_NETWORK_ERR);
        }
        return;  // ranges come with NPN_RequestRead
    }
    // A local file already has its path in file, so no copy is made and the module gets the
    // original's path.
    if ((type == NP_ASFILE || type == NP_ASFILEONLY) && r->file.empty()) {
        // An http answer as a file: a copy in the temporary folder, removed with the stream.
        std::string name = std::string(g_get_tmp_dir()) + "/tirov_host-stream-XXXXXX";
        std::vector<char> pattern(name.begin(), name.end());
        pattern.push_back('\0');
        const int fd = g_mkstemp(pattern.data());
        if (fd >= 0) {
            const bool written =
                ::write(fd, r->data.data(), r->data.size()) == static_cast<ssize_t>(r->data.size());
            ::close(fd);
            r->file = pattern.data();
            r->temporary_file = true;
            if (!written) m_browser.output().err_line("tirov_host: short stream file " + r->file);
        }
    }
    // Starting at the end leaves pump nothing to write, so it goes straight to NPP_StreamAsFile.
    if (type == NP_ASFILEONLY) r->next = r->data.size();
    start_pump(*r);
}

void stream_table::start_pump(record& r) {
    // request_read can be called from inside NPP_Write, while the pump is running; a second one
    // would offer the same bytes twice.
    if (r.pump) return;
    const unsigned id = r.id;
    r.pump.reset(new timeout_source(0, [this, id] { return pump(id); }));
}

// Does one step per loop turn, at most one NPP_WriteReady and one NPP_Write, so that a long stream
// does not hold up the main loop. True asks for another turn.
bool stream_table::pump(unsigned id) {
    record* r = find(id);
    if (!r || r->ending) return false;
    const NPPluginFuncs& funcs = m_browser.plugin_funcs();
    uint64_t begin = 0;
    uint64_t end = 0;
    if (r->type == NP_SEEK) {
        if (r->ranges.empty()) {
            r->pump.reset();  // idle until the next NPN_RequestRead
            return false;
        }
        begin = r->ranges.front().first;
        end = r->ranges.front().second;
    } else {
        begin = r->next;
        end = r->data.size();
    }
    // Empty content skips this on the first turn and ends as done without any NPP_Write.
    if (begin < end) {
        int32_t ready = -1;
        try {
            const instance_call call(m_browser, r->npp);
            ready = funcs.writeready ? funcs.writeready(r->npp, &r->stream) : -1;
        } catch (...) {
            m_browser.breaches().report("NPP_WriteReady", "an exception crossed the interface");
        }
        if (m_browser.trace().enabled())
            m_browser.trace().print("NPP_WriteReady() = " + std::to_string(ready));
        if (!(r = find(id)) || r->ending) return false;
        // A missing function or an exception also leaves -1 here and so ends the stream like the
        // module's own refusal.
        if (ready < 0) {
            finish(id, NPRES_USER_BREAK);
            return false;
        }
        if (ready == 0) return true;  // offered again on the next turn
        // With 2500 bytes and a module ready for plenty, the writes are 1024, 1024 and 452 bytes.
        const uint64_t count =
            std::min<uint64_t>({static_cast<uint64_t>(ready), chunk_size, end - begin});
        int32_t taken = -1;
        if (m_browser.trace().enabled())
            m_browser.trace().print("NPP_Write(" + std::to_string(begin) + ", " +
                                    std::to_string(count) + ")");
        try {
            const instance_call call(m_browser, r->npp);
            taken = funcs.write ? funcs.write(r->npp, &r->stream, static_cast<int32_t>(begin),
                                              static_cast<int32_t>(count), &r->data[begin])
                                : -1;
        } catch (...) {
            m_browser.breaches().report("NPP_Write", "an exception crossed the interface");
        }
        if (!(r = find(id)) || r->ending) return false;
        if (taken < 0) {
            finish(id, NPRES_USER_BREAK);
            return false;
        }
        // The module may claim more than it was offered, so the count is capped. After 0 the same
        // bytes are offered again.
        const uint64_t advanced = std::min<uint64_t>(static_cast<uint64_t>(taken), count);
        if (r->type == NP_SEEK) {
            // Ranges the module requested during NPP_Write were added at the back, so the front is
            // still the one just written.
            r->ranges.front().first += advanced;
            if (r->ranges.front().first >= r->ranges.front().second) r->ranges.pop_front();
        } else {
            r->next += advanced;
        }
        return true;
    }
    if (r->type == NP_SEEK) {
        r->ranges.pop_front();
        return true;
    }
    // Everything is written.
    if ((r->type == NP_ASFILE || r->type == NP_ASFILEONLY) && !r->file.empty()) {
        if (m_browser.trace().enabled())
            m_browser.trace().print("NPP_StreamAsFile(" + r->file + ")");
        try {
            const instance_call call(m_browser, r->npp);
            if (funcs.asfile) funcs.asfile(r->npp, &r->stream, r->file.c_str());
        } catch (...) {
            m_browser.breaches().report("NPP_StreamAsFile", "an exception crossed the interface");
        }
        if (!(r = find(id)) || r->ending) return false;
    }
    // A stream requested as a file gets its path before the end is announced, since finish removes
    // the temporary copy.
    r->pump.reset();
    finish(id, NPRES_DONE);
    return false;
}

NPError stream_table::request_read(NPStream* stream, NPByteRange* ranges) {
    record* r = find(stream);
    if (!r) {
        m_browser.breaches().report("NPN_RequestRead",
                                    "names an unknown stream " + pointer_text(stream));
        return NPERR_INVALID_PARAM;
    }
    // finish clears opened and sets ending before it calls the module, so a request made from
    // NPP_DestroyStream is refused here.
    if (r->ending || !r->opened || r->type != NP_SEEK) return NPERR_STREAM_NOT_SEEKABLE;
    const uint64_t size = r->data.size();
    for (NPByteRange* range = ranges; range; range = range->next) {
        int64_t begin = range->offset;
        // For 1000 bytes, offset -100 with length 50 becomes 900 to 950, and offset -2000 starts
        // at 0.
        if (begin < 0) begin += static_cast<int64_t>(size);  // from the end
        if (begin < 0) begin = 0;
        const uint64_t first = std::min<uint64_t>(static_cast<uint64_t>(begin), size);
        // The sum is made in 64 bits and cannot wrap. A range past the end comes out empty and is
        // dropped without an error.
        const uint64_t last = std::min<uint64_t>(first + range->length, size);
        if (first < last) r->ranges.emplace_back(first, last);
    }
    if (!r->ranges.empty()) start_pump(*r);
    return NPERR_NO_ERROR;
}

NPError stream_table::destroy(NPP npp, NPStream* stream, NPReason reason) {
    record* r = find(stream);
    if (!r || !r->opened) {
        m_browser.breaches().report("NPN_DestroyStream",
                                    "names an unknown stream " + pointer_text(stream));
        return NPERR_INVALID_PARAM;
    }
    if (r->npp != npp) {
        m_browser.breaches().report("NPN_DestroyStream", "names the stream of another instance");
        return NPERR_INVALID_INSTANCE_ERROR;
    }
    // A second call before the posted finish runs is harmless and must not post another one.
    if (r->ending) return NPERR_NO_ERROR;
    // Setting ending stops pump and loaded at their next check, while opened stays true so that
    // finish still sends NPP_DestroyStream. That call is posted because the module is in the
    // middle of its own call now.
    r->ending = true;
    r->pump.reset();
    const unsigned id = r->id;
    const std::weak_ptr<stream_table*> self = m_self;
    post_to_main_loop([self, id, reason] {
        if (const std::shared_ptr<stream_table*> table = self.lock()) (*table)->finish(id, reason);
    });
    return NPERR_NO_ERROR;
}

void stream_table::end_instance(NPP npp) {
    // finish erases from m_records and calls the module, which may add requests, so the ids are
    // collected before the loop.
    std::vector<unsigned> ids;
    for (const std::unique_ptr<record>& r : m_records)
        if (r->npp == npp) ids.push_back(r->id);
    for (unsigned id : ids) finish(id, NPRES_USER_BREAK);
}

void stream_table::finish(unsigned id, NPReason reason) {
    record* r = find(id);
    if (!r) return;
    // The flag that http_fetch was given is raised before the join, which blocks the main thread
    // until the fetcher returns.
    r->cancelled = true;
    if (r->fetcher.joinable()) r->fetcher.join();
    r->pump.reset();
    r->answer_poll.reset();
    const NPPluginFuncs& funcs = m_browser.plugin_funcs();
    // Taken once for both calls below; an instance that is not live hears nothing, but the record
    // is still removed.
    const bool live = m_browser.instances().state_of(r->npp) == instance_table::npp_state::live;
    // Taken off first: calls the module makes from here on find no stream of this request.
    const bool opened = r->opened;
    r->opened = false;
    r->ending = true;
    if (live && opened) {
        if (m_browser.trace().enabled())
            m_browser.trace().print("NPP_DestroyStream(" + r->url + ", " + reason_text(reason) +
                                    ")");
        try {
            const instance_call call(m_browser, r->npp);
            if (funcs.destroystream) funcs.destroystream(r->npp, &r->stream, reason);
        } catch (...) {
            m_browser.breaches().report("NPP_DestroyStream", "an exception crossed the interface");
        }
    }
    if (!(r = find(id))) return;
    // The notification comes after NPP_DestroyStream and is also sent for a request that never
    // opened a stream. It hands back the module's own notify_data.
    if (live && r->notify) {
        if (m_browser.trace().enabled())
            m_browser.trace().print("NPP_URLNotify(" + r->url + ", " + reason_text(reason) + ")");
        try {
            const instance_call call(m_browser, r->npp);
            if (funcs.urlnotify) funcs.urlnotify(r->npp, r->url.c_str(), reason, r->notify_data);
        } catch (...) {
            m_browser.breaches().report("NPP_URLNotify", "an exception crossed the interface");
        }
    }
    // Comes last because both calls above pass pointers into the record.
    remove(id);
}

void stream_table::remove(unsigned id) {
    for (record_list::iterator it = m_records.begin(); it != m_records.end(); ++it) {
        if ((*it)->id != id) continue;
        (*it)->cancelled = true;
        if ((*it)->fetcher.joinable()) (*it)->fetcher.join();
        // The flag guards the page's own files: file also holds the path of a local original,
        // which must not be deleted.
        if ((*it)->temporary_file) ::unlink((*it)->file.c_str());
        m_records.erase(it);
        return;
    }
}

}  // namespace tirov_host
