#include "core/http_request/request_factory.h"

#include <algorithm>
#include <boost/chrono/ceil.hpp>
#include <boost/format.hpp>
#include <boost/regex.hpp>
#include <climits>
#include <exception>
#include <limits>
#include <locale>
#include <stdexcept>
#include <string_view>

#include "core/common/report.h"
#include "core/settings/settings.h"
#include "core/util/log.h"
#include "core/util/version.h"
#include "loader/module_exit.h"
#include "loader/module_static.h"

namespace tirov {
namespace http {

std::atomic<bool> request_factory::m_stopped{false};

namespace {

const char* const user_agent = "tirov/" TIROV_VERSION;
const long max_redirects = 30;
const char* const allowed_protocols = "http,https";

// Decides the outcome (upload_task::finish): whether it is the cancelled one.
bool cancel_accepted(upload_task* task) {
    return task && task->finish();
}

std::string statistics_of(const progress_record& r) {
    return (boost::format("ulnow: %1%, ultotal: %2%, dlnow: %3%, dltotal: %4%, total_time: %5%") %
            r.ulnow % r.ultotal % r.dlnow % r.dltotal % r.total_time)
        .str();
}

// The part of a body the service means: the piece after the first blank line ("\r\n\r\n") up
// to the next one, or the whole body when it has none. Copied once, from the body itself.
std::string content_of(const binary& response) {
    static constexpr std::string_view separator = "\r\n\r\n";
    const char* const body = response.str();
    if (!body) return std::string();
    const char* const end = body + response.size();
    const char* first = std::search(body, end, separator.begin(), separator.end());
    if (first == end) return std::string(body, end);
    first += separator.size();
    return std::string(first, std::search(first, end, separator.begin(), separator.end()));
}

// The answer's body as it arrives, up to a limit: a server that answers without end must not
// take the machine's memory.
struct response_sink {
    binary body;
    unsigned long limit;
    CURL* curl;
    bool too_large = false;
};

// "audio.max_response_size": the most bytes of an answer kept, far above any assessment.
unsigned long response_limit() {
    const unsigned long default_limit = 16UL << 20;
    try {
        return settings::get_from_data<unsigned long>(settings::instance().data,
                                                      "audio.max_response_size", default_limit);
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("no response size limit configured: %1%") % e.what());
        return default_limit;
    }
}

// A log line shows the start of a long answer, not all of it.
std::string abbreviated(const std::string& text) {
    const std::size_t shown = 4096;
    if (text.size() <= shown) return text;
    return text.substr(0, shown) + "... (" + std::to_string(text.size()) + " bytes)";
}

const char* code_of(CURLcode code) {
    switch (code) {
        case CURLE_FILESIZE_EXCEEDED:
            return "ZSQ_ERR_NET_RESPONSE_TOO_LARGE";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "ZSQ_ERR_NET_BAD_URL";
        case CURLE_COULDNT_CONNECT:
            return "ZSQ_ERR_NET_CONNECTION";
        case CURLE_OPERATION_TIMEDOUT:
            return "ZSQ_ERR_NET_TIMEOUT";
        case CURLE_TOO_MANY_REDIRECTS:
            return "ZSQ_ERR_NET_MAX_REDIRECTS_EXCEEDED";
        default:
            return "ZSQ_ERR_NET_HTTP";
    }
}

// What is left of the task's time-out, in milliseconds: at least 1 (0 would mean none), and at
// most what libcurl keeps (an int), which stands for every longer time-out.
long milliseconds_left(const upload_task& task) {
    const long long left =
        boost::chrono::ceil<boost::chrono::milliseconds>(task.deadline - upload_task::clock::now())
            .count();
    return static_cast<long>(std::max(1LL, std::min<long long>(left, INT_MAX)));
}

}  // namespace

request_factory& request_factory::instance() {
    // A function-local static: built once, thread-safe, and independent of the upload line, so
    // asking for the client never waits for a running upload. A process-wide object of the
    // module, which its uploads use until they end. Starting libcurl starts OpenSSL, which frees
    // its state in an exit handler of its own: the module's shut-down at the exit, which ends the
    // uploads, is registered again to run before it.
    static platform::module_static<request_factory> factory(new request_factory);
    static const bool armed = (platform::module_exit::arm(), true);
    (void)armed;
    return *factory;
}

request_factory::request_factory() {
    TIROV_LOG_DEBUG("entered");
    TIROV_LOG_INFO(boost::format("curl_global_init done, returns %1%") %
                   static_cast<int>(m_curl.result()));
}

request_factory::~request_factory() {}

void request_factory::stop_transfers() {
    m_stopped = true;
    upload_line::instance().close();  // the uploads waiting for their turn end unsent
}

void request_factory::allow_transfers() {
    upload_line::instance().open();
    m_stopped = false;
}

void request_factory::post(const std::string& uri, const std::string& cookie,
                           const function::ptr& on_result, const function::ptr& on_progress,
                           const headers& form, std::unique_ptr<upload_task> task) {
    TIROV_LOG_INFO(boost::format("uri: %1%") % uri);
    TIROV_LOG_DEBUG(boost::format("uri: %1%, cookie: %2%") % uri % cookie);
    // Only the form or the handle can fail before the transfer (the result mapping never
    // throws), so nothing was reported yet when one of these is caught.
    auto fail = [&](const std::string& what) {
        TIROV_LOG_ERROR(boost::format("post failed: %1%") % what);
        if (cancel_accepted(task.get()))
            report_cancelled(on_result, task.get());
        else
            report(on_result, PF::VariantList{false, what, task ? task->id : -1, std::string()});
    };
    try {
        if (m_stopped) throw std::runtime_error("transfers stopped: the module shuts down");
        curl_handle curl;
        multipart_form body(curl.get(), form);
        upload_line::place place(upload_line::instance());
        const upload_line::outcome turn = place.wait(task.get());
        if (turn == upload_line::granted)
            perform_post(curl, uri, cookie, body, on_result, on_progress, task.get());
        else
            end_unsent(turn, on_result, task.get());
        TIROV_LOG_INFO("post done, free allocated resources");
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("unknown error");
    }
    task.reset();
    TIROV_LOG_TRACE("post freed");
}

void request_factory::end_unsent(upload_line::outcome turn, const function::ptr& on_result,
                                 upload_task* task) {
    // The outcome a transfer ended the same way reports, with nothing sent; a cancel accepted
    // since the wait ended makes it the cancelled one.
    const int id = task ? task->id : -1;
    if (cancel_accepted(task) || turn == upload_line::cancelled) {
        TIROV_LOG_ERROR(boost::format("task(%1%) canceled waiting for its turn") % id);
        report_cancelled(on_result, task);
        return;
    }
    CURLcode code = CURLE_ABORTED_BY_CALLBACK;
    if (turn == upload_line::timed_out) {
        TIROV_LOG_ERROR(boost::format("task(%1%) timed out waiting for its turn") % id);
        code = CURLE_OPERATION_TIMEDOUT;
    } else {
        TIROV_LOG_ERROR(boost::format("task(%1%) not sent: uploads are closed") % id);
    }
    report_unsent(code, on_result, task);
}

void request_factory::report_cancelled(const function::ptr& on_result, upload_task* task) {
    report_unsent(CURLE_ABORTED_BY_CALLBACK, on_result, task);
}

void request_factory::report_unsent(CURLcode code, const function::ptr& on_result,
                                    upload_task* task) {
    progress_record record;
    record.task = task;
    simple_headers no_headers;
    response_callback(code, 0, no_headers, binary(), on_result, &record);
}

void request_factory::perform_post(const curl_handle& curl, const std::string& uri,
                                   const std::string& cookie, multipart_form& form,
                                   const function::ptr& on_result, const function::ptr& on_progress,
                                   upload_task* task) {
    response_sink response{binary(), response_limit(), curl.get()};
    simple_headers response_headers;
    long status = 0;
    progress_record record;
    record.curl = curl.get();
    record.on_progress = on_progress;
    record.task = task;

    CURLcode code = CURLE_OK;
    curl_string_list request_headers{"Expect:", "Accept: application/json", "Connection: close"};
    if (cookie.find_first_of("\r\n") != std::string::npos) {
        // A line break would let the page add header lines of its own to the request.
        TIROV_LOG_ERROR("cookie refused: it holds a line break");
        code = CURLE_BAD_FUNCTION_ARGUMENT;
    } else {
        // The page's cookie belongs to the upload's origin. libcurl sends a Cookie line of the
        // custom headers only while a redirect stays on the first host, port and scheme (unless
        // CURLOPT_UNRESTRICTED_AUTH, never set here), where CURLOPT_COOKIE would go to every
        // host a redirect names. An empty value would still send an empty Cookie line.
        if (!cookie.empty()) request_headers.append(("Cookie: " + cookie).c_str());
        CURL* h = curl.get();
        auto set = [&code](CURLcode result) {
            if (code == CURLE_OK) code = result;
        };
        set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
        // Large reads: fewer callbacks and system calls per megabyte of audio.
        set(curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024));
        set(curl_easy_setopt(h, CURLOPT_MIMEPOST, form.get()));
        set(curl_easy_setopt(h, CURLOPT_URL, uri.c_str()));
        set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, allowed_protocols));
        set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, allowed_protocols));
        if (task) {
            TIROV_LOG_DEBUG(boost::format("timeout: %1%") % task->timeout);
            // The transfer has what is left of the time-out, which began when the page asked.
            if (task->has_deadline())
                set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, milliseconds_left(*task)));
        }
        set(curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent));
        set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
        set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, max_redirects));
        // A redirected upload is posted again to the new place, not turned into a bodiless GET
        // (303 "see other" still is: the server has taken the upload).
        set(curl_easy_setopt(h, CURLOPT_POSTREDIR,
                             static_cast<long>(CURL_REDIR_POST_301 | CURL_REDIR_POST_302)));
        set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &request_factory::write_header_data));
        set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &response_headers));
        set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &request_factory::write_response_data));
        set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &response));
        // Refused at once when the answer announces more; counted as it arrives otherwise.
        set(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                             static_cast<curl_off_t>(std::min<unsigned long>(
                                 response.limit, std::numeric_limits<curl_off_t>::max()))));
        set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &request_factory::xferinfo));
        set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &record));
        set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
        set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, request_headers.get()));
        // libcurl does not read the "Connection: close" it sends among the raw headers: told
        // here too, it opens a connection of its own for a redirect, and never sends the form
        // again into one that a server, answering without saying so, is closing.
        set(curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L));
        if (code == CURLE_OK) {
            TIROV_LOG_DEBUG("posting to server");
            code = curl_easy_perform(h);
            if (response.too_large) code = CURLE_FILESIZE_EXCEEDED;
        } else {
            TIROV_LOG_ERROR(boost::format("setting up the transfer failed: %1%") %
                            curl_easy_strerror(code));
        }
        if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
    }
    form.consume_sent();
    // The outcome is decided here: a cancel accepted until now gets the cancelled outcome, also
    // one that came after the transfer's last progress check; a later one answers false.
    if (cancel_accepted(task) && code != CURLE_ABORTED_BY_CALLBACK) {
        TIROV_LOG_ERROR(boost::format("task(%1%) canceled as its transfer ended") % task->id);
        code = CURLE_ABORTED_BY_CALLBACK;
    }
    response_callback(code, status, response_headers, response.body, on_result, &record);
    TIROV_LOG_DEBUG(boost::format("request %1% done.") % uri);
}

size_t request_factory::write_header_data(char* data, size_t size, size_t count, void* headers) {
    TIROV_LOG_TRACE(boost::format("enters(%1%, %2%, %3%, %4%)") % static_cast<void*>(data) % size %
                    count % headers);
    if (!data || size == 0 || count == 0 || !headers) {
        TIROV_LOG_ERROR("arguments error");
        return 0;
    }
    try {
        parse_header(std::string(data, size * count), *static_cast<simple_headers*>(headers));
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("header ignored: %1%") % e.what());
    }
    return size * count;
}

// body: the transfer's response_sink.
size_t request_factory::write_response_data(char* data, size_t size, size_t count, void* body) {
    TIROV_LOG_TRACE(boost::format("enters(%1%, %2%, %3%, %4%)") % static_cast<void*>(data) % size %
                    count % body);
    if (!data || size == 0 || count == 0 || !body) {
        TIROV_LOG_ERROR("arguments error");
        return 0;
    }
    response_sink& sink = *static_cast<response_sink*>(body);
    const unsigned long n = size * count;
    if (n > sink.limit - sink.body.size()) {
        // Returning less than was given makes libcurl end the transfer.
        TIROV_LOG_ERROR(boost::format("response larger than %1% bytes, transfer ended") %
                        sink.limit);
        sink.too_large = true;
        return 0;
    }
    try {
        curl_off_t announced = -1;
        if (sink.body.size() == 0 &&
            curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0 && static_cast<unsigned long long>(announced) <= sink.limit)
            sink.body.reserve(static_cast<unsigned long>(announced));  // one allocation
        sink.body.push(data, n);
    } catch (const std::exception& e) {
        // Returning less than was given makes libcurl end the transfer with a write error.
        TIROV_LOG_ERROR(boost::format("response dropped: %1%") % e.what());
        return 0;
    }
    TIROV_LOG_TRACE(boost::format("result %1%.") % (size * count));
    return size * count;
}

bool request_factory::parse_header(const std::string& line, simple_headers& headers) {
    TIROV_LOG_TRACE(boost::format("header: %1%") % line);
    // A module_static: a transfer the shut-down gave up on may still parse while the process
    // exits.
    static const platform::module_static<const boost::regex> pattern(
        new boost::regex("^\\s*([^:\\s]+)\\s*:\\s*(.+)\\s*$"));
    const std::string text(line.c_str());  // up to a NUL the line may hold
    boost::smatch match;
    if (!boost::regex_match(text, match, *pattern)) return false;
    std::string name = match[1];
    const std::ctype<char>& ctype = std::use_facet<std::ctype<char>>(std::locale());
    for (char& c : name) c = ctype.tolower(c);
    const std::string value = match[2];
    headers[name] = value;
    TIROV_LOG_TRACE(boost::format("%1%: %2%") % name % value);
    return true;
}

int request_factory::xferinfo(void* clientp, curl_off_t dltotal, curl_off_t dlnow,
                              curl_off_t ultotal, curl_off_t ulnow) {
    try {
        progress_record* r = static_cast<progress_record*>(clientp);
        if (!r || !r->task) {
            TIROV_LOG_ERROR("no task, abort");
            return 1;
        }
        if (m_stopped) {
            TIROV_LOG_ERROR(boost::format("task(%1%) aborted: transfers stopped") % r->task->id);
            return 1;
        }
        if (r->task->take_cancel()) {
            TIROV_LOG_ERROR(boost::format("task(%1%) canceled") % r->task->id);
            return 1;
        }
        double total_time = 0;
        if (!r->curl || curl_easy_getinfo(r->curl, CURLINFO_TOTAL_TIME, &total_time) != CURLE_OK)
            total_time = 0;
        // The transfer's timing and progress go to the log, never to the browser's own output:
        // a standard output that nobody reads would stop this thread, and the upload with it.
        if (total_time - r->last_print_time >= 3.0) {
            r->last_print_time = total_time;
            TIROV_LOG_DEBUG(boost::format("TOTAL TIME: %f") % total_time);
        }
        if (r->on_progress && ultotal != 0 && (ulnow != r->ulnow || ultotal != r->ultotal)) {
            TIROV_LOG_DEBUG(boost::format("ulnow: %d, ultotal: %d, %.2f") % ulnow % ultotal %
                            (static_cast<double>(ulnow) / static_cast<double>(ultotal)));
            report(r->on_progress, PF::VariantList{static_cast<long>(ulnow),
                                                   static_cast<long>(ultotal), r->task->id});
        }
        r->ulnow = ulnow;
        r->ultotal = ultotal;
        r->dlnow = dlnow;
        r->dltotal = dltotal;
        r->total_time = total_time;
        return 0;
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("progress check failed, abort: %1%") % e.what());
        return 1;
    } catch (...) {
        TIROV_LOG_ERROR("progress check failed, abort");
        return 1;
    }
}

void request_factory::response_callback(CURLcode code, long status, simple_headers& headers,
                                        const binary& response, const function::ptr& on_result,
                                        void* progress) {
    const progress_record* record = static_cast<const progress_record*>(progress);
    const int task_id = record && record->task ? record->task->id : -1;
    PF::VariantList result;
    try {
        const std::string statistics = record ? statistics_of(*record) : std::string();
        if (code != CURLE_OK) {
            const char* error = curl_easy_strerror(code);
            TIROV_LOG_ERROR(boost::format("http request failed: %1%") % error);
            result = PF::VariantList{false, message_text(code_of(code), error) + ", " + statistics,
                                     task_id, statistics};
        } else {
            std::string content = content_of(response);
            TIROV_LOG_INFO(boost::format("http status %1%, response %2%") % status %
                           abbreviated(content));
            bool ok = false;
            std::string text;
            if (status == 200) {
                TIROV_LOG_DEBUG(boost::format("response: %1%") % abbreviated(content));
                ok = true;
                text = std::move(content);
            } else if (status == 301) {
                const std::string& location = headers["location"];
                TIROV_LOG_DEBUG(boost::format("Permanently moved to location: %1%") % location);
                text = message_text("ZSQ_ERR_NET_MOVED_PERMANENTLY", location);
            } else if (status == 307) {
                const std::string& location = headers["location"];
                TIROV_LOG_DEBUG(boost::format("redirected to location: %1%") % location);
                text = message_text("ZSQ_ERR_NET_REDIRECTED", location);
            } else if (status == 400) {
                TIROV_LOG_DEBUG("400 bad request");
                text = message_text("ZSQ_ERR_NET_MISSING_ARGS");
            } else if (status == 422) {
                TIROV_LOG_DEBUG("422 not processable entity");
                text = message_text("ZSQ_ERR_NET_BAD_ARGS");
            } else {
                TIROV_LOG_DEBUG(boost::format("unknown http status %1%") % status);
                text = message_text("ZSQ_ERR_NET_UNKNOWN_STATUS", status, content);
            }
            // Moved, not copied: the answer's text may be long.
            result.reserve(4);
            result.push_back(ok);
            result.push_back(PF::variant());
            result.back().assign(std::move(text));
            result.push_back(task_id);
            result.push_back(statistics);
        }
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("result mapping failed: %1%") % e.what());
        result = PF::VariantList{false, std::string(e.what()), task_id, std::string()};
    } catch (...) {
        TIROV_LOG_ERROR("result mapping failed");
        result = PF::VariantList{false, std::string("unknown error"), task_id, std::string()};
    }
    report(on_result, result);
}

}  // namespace http
}  // namespace tirov
