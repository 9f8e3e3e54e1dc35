#pragma once

#include <curl/curl.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "core/binary/binary.h"
#include "core/common/function.h"
#include "core/http_request/curl_handle.h"
#include "core/http_request/multipart_form.h"
#include "core/http_request/upload_line.h"
#include "core/http_request/upload_task.h"
#include "loader/module_static.h"

namespace tirov {
namespace http {

// Response headers by lower-cased name; a value keeps its line break ("/next\r\n").
typedef std::map<std::string, std::string> simple_headers;

// What one transfer's progress hook keeps between calls and hands to the result mapping.
struct progress_record {
    double last_print_time = 0;  // transfer time of the last "TOTAL TIME" record
    CURL* curl = nullptr;        // asked for the transfer time
    curl_off_t ulnow = 0;        // the counts and time of the last progress call
    curl_off_t ultotal = 0;
    curl_off_t dlnow = 0;
    curl_off_t dltotal = 0;
    double total_time = 0;
    function::ptr on_progress;    // null: no progress reports
    upload_task* task = nullptr;  // not owned; null aborts the transfer
};

// The system's only HTTP client: one multipart/form-data POST at a time in the whole process,
// in the order of the upload line (upload_line).
// Progress lists [bytes sent, bytes to send, task id] and one result list [ok, text, task id,
// statistics] per post reach the callbacks through invoke_async.
class request_factory {
public:
    // The process-wide client; never waits for a running upload.
    static request_factory& instance();

    // Posts `form` to uri and reports the outcome to on_result exactly once, whatever happens
    // (no exception leaves it). Blocks the calling worker thread while it waits in the upload
    // line for its turn; a cancel of the task, the end of its time-out or a closed line ends
    // that wait at once with what a transfer ended that way reports (cancelled or closed:
    // aborted, ZSQ_ERR_NET_HTTP; time-out: ZSQ_ERR_NET_TIMEOUT), and nothing is sent. The
    // transfer gets what is left of the task's time-out. Takes the task over: decides the
    // outcome with upload_task::finish when the transfer is over (a cancel the table accepted
    // until then makes it the cancelled one, whatever the transfer did), reports it, then
    // deletes the task, which takes it out of its table. Streamed parts are shortened by what
    // was sent (emptied by a complete transfer). The page's cookie (none when empty) goes to
    // uri's origin only: a redirect to another scheme, host or port is followed without it.
    void post(const std::string& uri, const std::string& cookie, const function::ptr& on_result,
              const function::ptr& on_progress, const headers& form,
              std::unique_ptr<upload_task> task);

    // Module shut-down: the running transfer is aborted at its next progress call, the uploads
    // waiting for their turn leave the line unsent, and every post fails at once until
    // allow_transfers(). Any thread.
    static void stop_transfers();
    static void allow_transfers();

    // libcurl's progress hook (data: a progress_record). Returns 1 to abort the transfer:
    // when there is no task, the task's cancellation was asked for (its status goes 2 -> 3) or
    // transfers are stopped.
    static int xferinfo(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                        curl_off_t ulnow);

    // Reports what a cancelled transfer reports, with nothing sent: for an upload whose cancel
    // was accepted before it could be sent (upload_task::finish answered true). Never throws.
    void report_cancelled(const function::ptr& on_result, upload_task* task);

    // Maps libcurl's result or the HTTP status to the result list and hands it to on_result.
    // progress: the transfer's progress_record, or null. Never throws.
    void response_callback(CURLcode code, long status, simple_headers& headers,
                           const binary& response, const function::ptr& on_result, void* progress);

    // Stores a "Name: value" line under its lower-cased name; false for other lines.
    static bool parse_header(const std::string& line, simple_headers& headers);

    static size_t write_header_data(char* data, size_t size, size_t count, void* headers);
    static size_t write_response_data(char* data, size_t size, size_t count, void* body);

    request_factory(const request_factory&) = delete;
    request_factory& operator=(const request_factory&) = delete;

private:
    friend class platform::module_static<request_factory>;  // the one instance's holder

    request_factory();
    ~request_factory();

    void perform_post(const curl_handle& curl, const std::string& uri, const std::string& cookie,
                      multipart_form& form, const function::ptr& on_result,
                      const function::ptr& on_progress, upload_task* task);
    // Reports an upload that left the line without sending.
    void end_unsent(upload_line::outcome turn, const function::ptr& on_result, upload_task* task);
    // Reports what a transfer that ended with `code` reports, with nothing sent.
    void report_unsent(CURLcode code, const function::ptr& on_result, upload_task* task);
    static std::atomic<bool> m_stopped;  // set by stop_transfers
    curl_global m_curl;
};

}  // namespace http
}  // namespace tirov
