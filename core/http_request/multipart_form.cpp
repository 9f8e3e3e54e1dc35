/*
 * Builds the multipart body of an upload from a map of typed fields and feeds its audio to libcurl
 * on demand. Text is copied into its part, while a binary part gets a stream record that the read
 * and seek callbacks move through during the transfer. The form must outlive the transfer, since
 * libcurl holds plain pointers to those records. consume_sent belongs after the transfer, because
 * it shortens the buffers being read.
 */
#include "core/http_request/multipart_form.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/util/log.h"

namespace tirov {
namespace http {
namespace {

std::invalid_argument wrong_value(const std::string& name, const std::string& kind,
                                  const char* wanted) {
    return std::invalid_argument(
        (boost::format("form field \"%1%\" of kind \"%2%\" needs %3%") % name % kind % wanted)
            .str());
}

}  // namespace

multipart_form::multipart_form(CURL* curl, const headers& form) : m_mime(curl) {
    for (const auto& entry : form) formadd(entry.second.first, entry.first, entry.second.second);
}

void multipart_form::formadd(const std::string& kind, const std::string& name,
                             const boost::any& value) {
    if (kind == "xml")
        formadd_text(curl_string_list{"Content-Type: application/xml"}, name, kind, value);
    else if (kind == "binary")
        formadd_binary(curl_string_list{"Content-Type: application/octet-stream",
                                        "Content-Transfer-Encoding: binary"},
                       name, kind, value);
    else if (kind == "wav_dvi_adpcm")
        formadd_binary(curl_string_list{"Content-Type: application/wav; codec=\"11\""}, name, kind,
                       value);
    else if (kind == "string")
        formadd_text(curl_string_list(), name, kind, value);
}

void multipart_form::formadd_text(curl_string_list list, const std::string& name,
                                  const std::string& kind, const boost::any& value) {
    const std::string* text = boost::any_cast<std::string>(&value);
    // any_cast on a pointer gives null for another type instead of throwing, so the error can name
    // the field and its kind.
    if (!text) throw wrong_value(name, kind, "a text");
    curl_mimepart* part = m_mime.add_part();
    // Names and texts go as C strings, up to a NUL they may hold.
    check(curl_mime_name(part, name.c_str()), "curl_mime_name");
    check(curl_mime_data(part, text->c_str(), CURL_ZERO_TERMINATED), "curl_mime_data");
    // The 1 passes ownership of the list to the part, hence release. Kind "string" has an empty
    // list and sets no headers.
    if (list.get()) check(curl_mime_headers(part, list.release(), 1), "curl_mime_headers");
}

void multipart_form::formadd_binary(curl_string_list list, const std::string& name,
                                    const std::string& kind, const boost::any& value) {
    const binary::ptr* data = boost::any_cast<binary::ptr>(&value);
    if (!data || !*data) throw wrong_value(name, kind, "a binary buffer");
    // Allocated on its own so that its address, given to libcurl below, stays the same when
    // m_streams grows.
    std::unique_ptr<stream> s(new stream{*data, static_cast<curl_off_t>((*data)->size()), 0, 0});
    curl_mimepart* part = m_mime.add_part();
    check(curl_mime_name(part, name.c_str()), "curl_mime_name");
    check(curl_mime_filename(part, name.c_str()), "curl_mime_filename");
    check(curl_mime_headers(part, list.release(), 1), "curl_mime_headers");
    // The length tells libcurl the part's size in advance. The null argument is the free callback:
    // m_streams owns the record, not the part.
    check(curl_mime_data_cb(part, s->length, &multipart_form::read_request_binary,
                            &multipart_form::seek_request_binary, nullptr, s.get()),
          "curl_mime_data_cb");
    m_streams.push_back(std::move(s));
}

// With length 1000 and 400 bytes sent, the buffer loses its first 400 and length becomes 600.
// Clearing sent makes a second call remove nothing more.
void multipart_form::consume_sent() {
    for (const auto& s : m_streams) {
        s->data->shift(static_cast<unsigned long>(s->sent));
        s->length -= s->sent;
        s->position = 0;
        s->sent = 0;
    }
}

size_t multipart_form::read_request_binary(char* buffer, size_t size, size_t count,
                                           void* stream_ptr) {
    TIROV_LOG_TRACE(boost::format("enters (%1%, %2%, %3%, %4%)") % static_cast<void*>(buffer) %
                    size % count % stream_ptr);
    stream* s = static_cast<stream*>(stream_ptr);
    if (!buffer || size == 0 || count == 0 || !s) {
        TIROV_LOG_ERROR("arguments error");
        return 0;
    }
    // The length is fixed when the form is built; never read past the buffer as it is now.
    const curl_off_t end = std::min<curl_off_t>(s->length, s->data->size());
    // Zero when the buffer has shrunk below the position; the read then returns 0, which libcurl
    // takes as the end of the data.
    const curl_off_t left = std::max<curl_off_t>(end - s->position, 0);
    const size_t n = static_cast<size_t>(std::min<curl_off_t>(left, size * count));
    if (n) std::memcpy(buffer, s->data->str() + s->position, n);
    s->position += n;
    // A maximum, because a rewind lowers position: after 1000 bytes, a rewind and 300 read again,
    // sent is still 1000.
    s->sent = std::max(s->sent, s->position);
    TIROV_LOG_TRACE(boost::format("%1% -> %2%, %3% bytes written") % left % (left - n) % n);
    return n;
}

int multipart_form::seek_request_binary(void* stream_ptr, curl_off_t offset, int origin) {
    stream* s = static_cast<stream*>(stream_ptr);
    if (!s) return CURL_SEEKFUNC_FAIL;
    curl_off_t target = offset;
    if (origin == SEEK_CUR)
        target += s->position;
    else if (origin == SEEK_END)
        target += s->length;
    else if (origin != SEEK_SET)
        return CURL_SEEKFUNC_FAIL;
    // A target equal to length is valid and means the end, where the next read gives 0 bytes. A
    // refused seek leaves position as it was.
    if (target < 0 || target > s->length) return CURL_SEEKFUNC_FAIL;
    s->position = target;
    return CURL_SEEKFUNC_OK;
}

}  // namespace http
}  // namespace tirov
