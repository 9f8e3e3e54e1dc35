#include "host/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tirov_host {

namespace {

struct easy_deleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct list_deleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

size_t append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

int progress(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;  // non-zero aborts
}

}  // namespace

bool is_loopback_http(const std::string& url) {
    const std::string prefix = "http://127.0.0.1";
    if (url.compare(0, prefix.size(), prefix) != 0) return false;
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
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, easy_deleter> easy(curl_easy_init());
    if (!easy) {
        answer.error = "curl_easy_init failed";
        return answer;
    }
    std::unique_ptr<curl_slist, list_deleter> headers;
    for (const std::string& line : header_lines) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) {
            answer.error = "out of memory";
            return answer;
        }
        headers.release();
        headers.reset(grown);
    }
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer.headers);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &cancelled);
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        answer.error = curl_easy_strerror(code);
        return answer;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

}  // namespace tirov_host
