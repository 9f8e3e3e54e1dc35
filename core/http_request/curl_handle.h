#pragma once

// Every libcurl handle the upload client and the project's browser use, each behind one small
// owner. Nothing else in the system calls libcurl's allocation or release functions. Header
// only, so that the browser uses them without linking the upload client.

#include <curl/curl.h>

#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace tirov {
namespace http {

// libcurl's process-wide state: set up with every subsystem on construction, torn down on
// destruction. One per process, owned by the request factory.
class curl_global {
public:
    curl_global() : m_result(curl_global_init(CURL_GLOBAL_ALL)) {}
    ~curl_global() {
        if (m_result == CURLE_OK) curl_global_cleanup();
    }
    curl_global(const curl_global&) = delete;
    curl_global& operator=(const curl_global&) = delete;

    CURLcode result() const { return m_result; }

private:
    CURLcode m_result;
};

// One easy handle.
class curl_handle {
public:
    // Throws std::runtime_error when libcurl cannot make one.
    curl_handle() : m_handle(curl_easy_init()) {
        if (!m_handle) throw std::runtime_error("curl_easy_init failed");
    }
    CURL* get() const { return m_handle.get(); }

private:
    struct deleter {
        void operator()(CURL* c) const { curl_easy_cleanup(c); }
    };
    std::unique_ptr<CURL, deleter> m_handle;
};

// A header list. Its lines are copied by libcurl.
class curl_string_list {
public:
    curl_string_list() = default;
    curl_string_list(std::initializer_list<const char*> lines) {  // throws std::bad_alloc
        for (const char* line : lines) append(line);
    }
    void append(const char* line) {  // throws std::bad_alloc
        curl_slist* longer = curl_slist_append(m_list.get(), line);
        if (!longer) throw std::bad_alloc();
        // The head changes only when the list was empty.
        if (!m_list) m_list.reset(longer);
    }

    curl_slist* get() const { return m_list.get(); }
    // Gives the list up to a new owner (a form part that takes ownership).
    curl_slist* release() { return m_list.release(); }

private:
    struct deleter {
        void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    };
    std::unique_ptr<curl_slist, deleter> m_list;
};

// A multipart form; it frees its parts, and the header lists they own, with it.
class curl_mime_form {
public:
    explicit curl_mime_form(CURL* curl) : m_mime(curl_mime_init(curl)) {  // throws bad_alloc
        if (!m_mime) throw std::bad_alloc();
    }
    curl_mime* get() const { return m_mime.get(); }
    curl_mimepart* add_part() {  // throws std::bad_alloc
        curl_mimepart* part = curl_mime_addpart(m_mime.get());
        if (!part) throw std::bad_alloc();
        return part;
    }

private:
    struct deleter {
        void operator()(curl_mime* m) const { curl_mime_free(m); }
    };
    std::unique_ptr<curl_mime, deleter> m_mime;
};

// Throws std::runtime_error naming what failed when code is not CURLE_OK.
inline void check(CURLcode code, const char* what) {
    if (code != CURLE_OK)
        throw std::runtime_error(std::string(what) + ": " + curl_easy_strerror(code));
}

}  // namespace http
}  // namespace tirov
