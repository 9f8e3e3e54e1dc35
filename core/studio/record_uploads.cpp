#include "core/studio/record_uploads.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/binary/little_endian.h"
#include "core/common/report.h"
#include "core/encoding/adpcm_wave_writer.h"
#include "core/encoding/encoding_factory.h"
#include "core/http_request/multipart_form.h"
#include "core/http_request/request_factory.h"
#include "core/settings/settings.h"
#include "core/util/log.h"

namespace tirov {
namespace audio {

namespace {

const char* const failure_code = "UPLOAD_RECORD_FAILED";

// The form of one encoded body, as the field "data".
http::headers data_form(const binary::ptr& body, const std::string& url,
                        const std::string& cookie) {
    TIROV_LOG_DEBUG(boost::format("size %1%, url %2%, cookie %3%") % body->size() % url % cookie);
    http::headers form;
    form["data"] = std::make_pair(std::string("binary"), boost::any(body));
    return form;
}

// An upload whose form could not be built: the task leaves its table first, then `complete`
// gets [false, localised "UPLOAD_RECORD_FAILED", task id, ""]; or, when the table accepted a
// cancel before this outcome was decided, what a cancelled upload reports (the page was told
// the cancel would end it so). Never throws.
void fail(const char* what, std::unique_ptr<http::upload_task> task, const function::ptr& complete,
          const std::string& reason) noexcept {
    const int id = task ? task->id : -1;
    try {
        TIROV_LOG_ERROR(boost::format("%1% task(%2%) failed: %3%") % what % id % reason);
        if (task && task->finish()) {
            http::request_factory::instance().report_cancelled(complete, task.get());
            return;
        }
        task.reset();
        report(complete,
               PF::VariantList{false, message_text(failure_code, reason), id, std::string()});
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("%1% task(%2%) could not report: %3%") % what % id %
                        e.what());
    } catch (...) {
        TIROV_LOG_ERROR(boost::format("%1% task(%2%) could not report") % what % id);
    }
}

// Runs one upload: builds its form (`build` may throw: the failure is reported here), then
// hands the form and the task in one move to the HTTP client, which never throws: it reports
// the result, marks the task finished and deletes it. `build` gets the task's cancel as a stop
// request for its encoding: a cancelled encoding hands the task over without a form, and the
// HTTP client ends it with the cancelled outcome, without sending and without waiting for the
// upload's turn.
template <class Build>
void upload(const char* what, std::unique_ptr<http::upload_task> task, const std::string& url,
            const std::string& cookie, const function::ptr& complete, const function::ptr& progress,
            Build build) noexcept {
    http::upload_task* const asked = task.get();
    const stop_request cancelled = [asked] { return asked && asked->cancel_asked(); };
    http::headers form;
    try {
        form = build(cancelled);
    } catch (const encoding_stopped& e) {
        if (!cancelled()) {
            fail(what, std::move(task), complete, e.what());
            return;
        }
        // No form: nothing can be sent.
        TIROV_LOG_WARN(boost::format("%1% task(%2%) canceled while encoding") % what % asked->id);
    } catch (const std::exception& e) {
        fail(what, std::move(task), complete, e.what());
        return;
    } catch (...) {
        fail(what, std::move(task), complete, "unknown error");
        return;
    }
    TIROV_LOG_TRACE("headers prepare ready");
    http::request_factory::instance().post(url, cookie, complete, progress, form, std::move(task));
}

}  // namespace

binary::ptr record_uploads::multi_encode_record(const studio_state& state,
                                                const std::map<int, audio_buffer::ptr>& buffers,
                                                const std::string& format,
                                                const stop_request& cancelled) {
    // A format no record could be encoded in is refused also when there are no records, as
    // for one buffer.
    encoding_factory::instance.check_name(format);
    // Every record is encoded first, so the container is allocated once at its final size.
    std::vector<binary::ptr> records;
    records.reserve(buffers.size());
    uint64_t total = 4 + 4 * uint64_t(buffers.size());
    for (const auto& entry : buffers) {
        records.push_back(state.encode_record(entry.second, format, cancelled));
        total += records.back()->size();
        if (records.back()->size() > 0xFFFFFFFFUL || total > 0xFFFFFFFFUL)
            throw std::length_error("records too large for the upload container");
    }

    const binary::ptr container = boost::make_shared<binary>(static_cast<unsigned long>(total));
    char* out = container->str();
    put32(out, static_cast<uint32_t>(records.size()));
    char* size_at = out + 4;
    char* data_at = out + 4 + 4 * records.size();
    for (const binary::ptr& record : records) {
        put32(size_at, static_cast<uint32_t>(record->size()));
        if (record->size() > 0) std::memcpy(data_at, record->str(), record->size());
        size_at += 4;
        data_at += record->size();
    }
    return container;
}

binary::ptr record_uploads::recognition_wave(const std::vector<short>& samples, double sample_rate,
                                             unsigned long channels, const stop_request& stop) {
    // The header states the rate and channel count the samples were taken at.
    if (!(sample_rate >= 1 && sample_rate < 4294967296.0))
        throw std::invalid_argument(
            (boost::format("unsupported sample rate %1% for recognition") % sample_rate).str());
    if (channels == 0 || channels > adpcm_wave_writer::max_channels)
        throw std::invalid_argument(
            (boost::format("unsupported channel count %1% for recognition") % channels).str());
    const binary::ptr wave = boost::make_shared<binary>();
    adpcm_wave_writer::write(*wave, samples.data(), samples.size(),
                             static_cast<uint32_t>(std::floor(sample_rate)),
                             static_cast<unsigned>(channels), stop);
    return wave;
}

void record_uploads::post_binary(const binary::ptr& body, const std::string& url,
                                 const std::string& cookie, const function::ptr& complete,
                                 const function::ptr& progress,
                                 std::unique_ptr<http::upload_task> task) {
    upload("post_binary", std::move(task), url, cookie, complete, progress,
           [&](const stop_request&) { return data_form(body, url, cookie); });
}

void record_uploads::post_record(const studio_state::ptr& state, const audio_buffer::ptr& buffer,
                                 const std::string& format, const std::string& url,
                                 const std::string& cookie, const function::ptr& complete,
                                 const function::ptr& progress,
                                 std::unique_ptr<http::upload_task> task) {
    // The task was made running: a cancel may already have been asked for, and the encoding or
    // the HTTP client acts on it before sending.
    upload("post_record", std::move(task), url, cookie, complete, progress,
           [&](const stop_request& cancelled) {
               return data_form(state->encode_record(buffer, format, cancelled), url, cookie);
           });
}

void record_uploads::multi_post_record(const studio_state::ptr& state,
                                       const std::map<int, audio_buffer::ptr>& buffers,
                                       const std::string& format, const std::string& url,
                                       const std::string& cookie, const function::ptr& complete,
                                       const function::ptr& progress,
                                       std::unique_ptr<http::upload_task> task) {
    upload("multi_post_record", std::move(task), url, cookie, complete, progress,
           [&](const stop_request& cancelled) {
               return data_form(multi_encode_record(*state, buffers, format, cancelled), url,
                                cookie);
           });
}

void record_uploads::recognize_record(const studio_state::ptr& state,
                                      const audio_buffer::ptr& buffer, const std::string& sentence,
                                      const std::string& url, const std::string& cookie,
                                      const function::ptr& complete, const function::ptr& progress,
                                      std::unique_ptr<http::upload_task> task) {
    upload("recognize_record", std::move(task), url, cookie, complete, progress,
           [&](const stop_request& cancelled) {
               std::vector<short> samples;
               {
                   boost::lock_guard<boost::mutex> lock(buffer->mutex);
                   samples = buffer->samples;
               }
               const stream_parameters p = state->parameters();
               const binary::ptr wave =
                   recognition_wave(samples, p.sample_rate, studio_state::recorded_channels,
                                    state->as_stop_request(cancelled));
               TIROV_LOG_DEBUG(boost::format("size %1%, url %2%, cookie %3%, sentence %4%") %
                               wave->size() % url % cookie % sentence);
               http::headers form;
               form["sentence"] = std::make_pair(std::string("string"), boost::any(sentence));
               form["file"] = std::make_pair(std::string("wav_dvi_adpcm"), boost::any(wave));
               return form;
           });
}

}  // namespace audio
}  // namespace tirov
