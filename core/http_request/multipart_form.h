#pragma once

#include <curl/curl.h>

#include <boost/any.hpp>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/binary/binary.h"
#include "core/http_request/curl_handle.h"

namespace tirov {
namespace http {

// The form description the studio hands to the client: field name -> (kind, value). Kinds:
// "xml" and "string" hold a std::string, "binary" and "wav_dvi_adpcm" a binary::ptr. Parts go
// on the wire in field-name order.
typedef std::map<std::string, std::pair<std::string, boost::any>> headers;

// The multipart/form-data body of one upload. Text parts are copied in; the audio parts are
// streamed from the caller's buffers, read by position (linear time, and a redirect can send
// them again) and shortened by what was sent once the transfer is over.
class multipart_form {
public:
    // One part per entry in field-name order; entries of unknown kind add nothing. Throws
    // std::invalid_argument for a value that does not hold what its kind needs.
    multipart_form(CURL* curl, const headers& form);
    multipart_form(const multipart_form&) = delete;
    multipart_form& operator=(const multipart_form&) = delete;

    curl_mime* get() const { return m_mime.get(); }

    // Removes from the front of each streamed buffer what the transfer has taken of it.
    void consume_sent();

private:
    struct stream {
        binary::ptr data;
        curl_off_t length;    // the buffer's size when the form was built
        curl_off_t position;  // where libcurl reads next
        curl_off_t sent;      // the most ever handed to libcurl (a redirect reads again)
    };

    void formadd(const std::string& kind, const std::string& name, const boost::any& value);
    void formadd_text(curl_string_list list, const std::string& name, const std::string& kind,
                      const boost::any& value);
    void formadd_binary(curl_string_list list, const std::string& name, const std::string& kind,
                        const boost::any& value);

    static size_t read_request_binary(char* buffer, size_t size, size_t count, void* stream);
    static int seek_request_binary(void* stream, curl_off_t offset, int origin);

    curl_mime_form m_mime;
    std::vector<std::unique_ptr<stream>> m_streams;
};

}  // namespace http
}  // namespace tirov
