/*
 * Gives libcurl's easy handles, header lists and multipart forms owners that free them, and turns
 * libcurl failures into exceptions, so callers need no clean-up code of their own.
 */
#include "core/http_request/curl_handle.h"

#include <new>
#include <stdexcept>
#include <string>

namespace tirov {
namespace http {

curl_handle::curl_handle() : m_handle(curl_easy_init()) {
    if (!m_handle) throw std::runtime_error("curl_easy_init failed");
}

curl_string_list::curl_string_list(std::initializer_list<const char*> lines) {
    for (const char* line : lines) append(line);
}

void curl_string_list::append(const char* line) {
    // Held in a plain pointer until checked: on failure libcurl returns null and leaves the old
    // list intact, still owned by m_list.
    curl_slist* longer = curl_slist_append(m_list.get(), line);
    if (!longer) throw std::bad_alloc();
    // The head changes only when the list was empty.
    if (!m_list) m_list.reset(longer);
}

curl_mime_form::curl_mime_form(CURL* curl) : m_mime(curl_mime_init(curl)) {
    if (!m_mime) throw std::bad_alloc();
}

curl_mimepart* curl_mime_form::add_part() {
    curl_mimepart* part = curl_mime_addpart(m_mime.get());
    if (!part) throw std::bad_alloc();
    return part;
}

void check(CURLcode code, const char* what) {
    if (code != CURLE_OK)
        throw std::runtime_error(std::string(what) + ": " + curl_easy_strerror(code));
}

}  // namespace http
}  // namespace tirov
