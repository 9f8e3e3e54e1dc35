/*
 * Makes one blocking HTTP exchange per call. http_fetch turns away URLs that is_loopback_http does
 * not accept, then sets up a curl handle and lets perform run it; during the transfer curl calls
 * append with incoming bytes and progress to ask about cancellation. A failed transfer is reported
 * in the answer's error text.
 */
#include "host/http_client.h"

#include <exception>
#include <new>

#include "core/http_request/curl_handle.h"

namespace tirov_host {

namespace {

// Used for both the headers and the body; the target pointer tells which string grows. curl takes
// a return value other than the number of bytes offered as a failure and ends the transfer.
size_t append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// curl also calls this while no data moves, so raising the flag ends a stalled transfer too.
int progress(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;  // non-zero aborts
}

// One transfer on `h`, its answer written into `answer`.
void perform(CURL* h, const std::string& url, bool post, const std::string& body,
             curl_slist* headers, const std::atomic<bool>& cancelled, http_answer& answer) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    // An empty string also overrides proxies named in environment variables.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for timeouts, which would not work with transfers on several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer.headers);
    // Without this curl never calls progress, and cancelling would have no effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &cancelled);
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // curl keeps the pointer without copying, so body must outlive the transfer. The explicit
        // size lets it contain zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    const CURLcode code = curl_easy_perform(h);
    // status stays 0 here, though headers and body may hold what had arrived.
    if (code != CURLE_OK) {
        answer.error = curl_easy_strerror(code);
        return;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
}

}  // namespace

bool is_loopback_http(const std::string& url) {
    const std::string prefix = "http://127.0.0.1";
    if (url.compare(0, prefix.size(), prefix) != 0) return false;
    // "127.0.0.1.example" has '.' next and is refused; a URL ending right after the address counts
    // as having '/'.
    const char next = url.size() > prefix.size() ? url[prefix.size()] : '/';
    return next == '/' || next == ':' || next == '?';
}

http_answer http_fetch(const std::string& url, bool post, const std::string& body,
                       const std::vector<std::string>& header_lines,
                       const std::atomic<bool>& cancelled) {
    http_answer answer;
    if (!is_loopback_http(url)) {
        answer.error = "only http on 127.0.0.1 is served";
        return answer;
    }
    static const tirov::http::curl_global global;
    try {
        tirov::http::curl_handle easy;
        tirov::http::curl_string_list headers;
        for (const std::string& line : header_lines) headers.append(line.c_str());
        perform(easy.get(), url, post, body, headers.get(), cancelled, answer);
    } catch (const std::bad_alloc&) {
        answer.error = "out of memory";
    } catch (const std::exception& e) {
        answer.error = e.what();
    }
    return answer;
}

}  // namespace tirov_host
