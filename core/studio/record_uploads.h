#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/audio/audio_buffer.h"
#include "core/binary/binary.h"
#include "core/common/function.h"
#include "core/encoding/encoding_stopped.h"
#include "core/http_request/upload_task.h"
#include "core/studio/studio_state.h"

namespace tirov {
namespace audio {

// Uploads of records: one encoded buffer, several buffers in the multi-record container (both
// as the form field "data"), and recognition requests (the fields "sentence" and "file", the
// file being the recognition WAVE). Every body runs on a studio's detached worker thread,
// shares ownership of what it uses, owns its task, never throws, and ends with exactly one
// result list [ok, text, task id, statistics] through `complete`; its task then has left the
// table. Each builds its form first and then hands form and task to the HTTP client in one move.
// Transfers go through the process-wide HTTP client, one at a time. A failure before the transfer
// (an unknown format, an encoder error) is reported as [false, localised "UPLOAD_RECORD_FAILED",
// task id, ""]. Tasks are made running: the workers leave the status alone, so a cancel asked for
// before the transfer starts ends the upload without sending. One asked while the form is built
// ends the encoding at its next block, and the task goes to the HTTP client without a form,
// which finds the cancel before the upload's turn and reports it as it reports every cancel.
class record_uploads {
public:
    // count, the record sizes, the records: 32-bit little-endian integers, ascending index.
    // Passes on the encoder's errors (PF::script_error "wrong encoding type <name>"...);
    // encoding_stopped as studio_state::encode_record throws it.
    static binary::ptr multi_encode_record(const studio_state& state,
                                           const std::map<int, audio_buffer::ptr>& buffers,
                                           const std::string& format,
                                           const stop_request& cancelled = stop_request());
    // The IMA ADPCM WAVE sent for recognition (the "wav_dvi_adpcm" file of the samples),
    // stating the given sample rate (its whole part) and channel count. Throws
    // std::invalid_argument for a rate or channel count its header cannot state, and
    // encoding_stopped when `stop` is found set before a block.
    static binary::ptr recognition_wave(const std::vector<short>& samples, double sample_rate,
                                        unsigned long channels,
                                        const stop_request& stop = stop_request());

    static void post_binary(const binary::ptr& body, const std::string& url,
                            const std::string& cookie, const function::ptr& complete,
                            const function::ptr& progress, std::unique_ptr<http::upload_task> task);
    static void post_record(const studio_state::ptr& state, const audio_buffer::ptr& buffer,
                            const std::string& format, const std::string& url,
                            const std::string& cookie, const function::ptr& complete,
                            const function::ptr& progress, std::unique_ptr<http::upload_task> task);
    static void multi_post_record(const studio_state::ptr& state,
                                  const std::map<int, audio_buffer::ptr>& buffers,
                                  const std::string& format, const std::string& url,
                                  const std::string& cookie, const function::ptr& complete,
                                  const function::ptr& progress,
                                  std::unique_ptr<http::upload_task> task);
    static void recognize_record(const studio_state::ptr& state, const audio_buffer::ptr& buffer,
                                 const std::string& sentence, const std::string& url,
                                 const std::string& cookie, const function::ptr& complete,
                                 const function::ptr& progress,
                                 std::unique_ptr<http::upload_task> task);
};

}  // namespace audio
}  // namespace tirov
