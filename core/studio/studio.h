#pragma once

#include <cstddef>
#include <map>
#include <portaudiocpp/SampleDataFormat.hxx>
#include <string>
#include <utility>
#include <vector>

#include "ScriptingCore/variant.h"
#include "core/audio/audio_buffer.h"
#include "core/binary/binary.h"
#include "core/common/any_map.h"
#include "core/common/function.h"
#include "core/http_request/upload_task.h"
#include "core/studio/record_files.h"
#include "core/studio/studio_state.h"

namespace portaudio {
class System;
}

namespace tirov {
namespace audio {

// The audio engine behind one scripting object: numbered buffers, stream parameters, upload
// tasks, and the long operations on them (record, play back, stop, save, load, upload,
// recognise), each on a detached worker thread of its own.
//
// Everything a worker touches lives in the shared studio_state, never in the studio itself, so
// a worker may outlive its studio. Destroying the studio stops the actions running on its
// buffers (their workers still report) and asks its running uploads to cancel.
//
// Workers report once through their completion callback (invoke_async): [false, localised
// message] on failure, the operation's own values on success. No exception leaves a worker.
class studio {
public:
    typedef http::upload_task task;

    // One item of a multi-record save.
    struct threaded_save_record_param {
        std::size_t index;
        std::string path;
        std::string format;
    };

    // From the configuration store: "audio.buffer_count" buffers (not limited by the maximum),
    // the buffer limit, the stream parameters and the upload time-out.
    studio();
    ~studio();
    studio(const studio&) = delete;
    studio& operator=(const studio&) = delete;

    // The configured values, read anew on every call.
    static unsigned long default_buffer_count();
    static unsigned long default_max_buffer_count();
    static double default_sample_rate();
    static unsigned long default_frames_per_buffer();
    static unsigned long default_channels();
    static portaudio::SampleDataFormat default_sample_format();
    static bool default_interleaved();
    static unsigned long default_upload_timeout();
    static std::string default_recognition_url();

    // Buffers. Throw PF::script_error "reach max_buffer_count limit" past the limit, and
    // set_max_buffer_count "at least keep one buffer" for 0.
    audio_buffer::ptr get_buffer(std::size_t index);
    unsigned long get_buffer_count() const;
    void set_buffer_count(std::size_t count);
    unsigned long get_max_buffer_count() const;
    void set_max_buffer_count(std::size_t count);

    // Stream parameters: a new value applies to the operations that start afterwards.
    // The setters of the rate, the block size and the channel count throw PF::script_error,
    // naming the value, for one no stream could take (stream_limits), and keep the value they
    // had. The configuration may still hold such values: recording and playback check all
    // three again before opening a stream.
    double get_sample_rate() const;
    void set_sample_rate(double value);
    unsigned long get_frames_per_buffer() const;
    void set_frames_per_buffer(unsigned long value);
    unsigned long get_channels() const;
    void set_channels(unsigned long value);
    portaudio::SampleDataFormat get_sample_format() const;
    void set_sample_format(portaudio::SampleDataFormat value);
    bool get_interleaved() const;
    void set_interleaved(bool value);
    unsigned long get_upload_timeout() const;
    void set_upload_timeout(unsigned long value);

    // The URL set from script, else the configured default. The empty URL restores the default.
    std::string get_recognition_url() const;
    void set_recognition_url(std::string url);
    std::string get_version() const;
    std::string get_version_detail() const;

    // The audio system of the module: started once at module start-up, stopped at shut-down.
    // initialize begins PortAudio's start on a studio worker and returns at once (audio_start,
    // whose wait says when it has ended): PortAudio opens every device to list it, and a device
    // may block in its open. The worker logs the configuration and then the devices
    // ("log.logconfig", "log.logdevice"); a PortAudio that cannot start is logged there, and the
    // studio then finds no device. deinitialize stops PortAudio; the module's shut-down calls it
    // only once every worker, the start included, has ended (worker_registry), and PortAudio
    // stays running while a stream is still open. Main thread.
    static void initialize();
    static void deinitialize();
    static portaudio::System& get_portaudio_system();
    // (input index, output index), -1 where no device qualifies; throws boost::regex_error for
    // a bad "device.blacklist" pattern.
    static std::pair<int, int> choose_device();
    // One record per device: "index", "name", "input_channels", "output_channels", "host_api",
    // and, only when true, "default_input", "default_output", "choosed_input", "choosed_output".
    // The devices known so far: none while PortAudio's start is still listing them.
    PF::VariantList get_devices() const;
    // The same, and `complete` (when given) is called back with the whole list: at once when
    // it is known, else from a worker once the start has listed the devices (or, given up at
    // shut-down or when the studio goes, with the list known then).
    PF::VariantList get_devices(const function::ptr& complete) const;

    // Launchers: find the buffer on the calling thread, start one detached worker and return.
    // Their only failure is "reach max_buffer_count limit". Actions on one buffer take effect in
    // the order of these calls.
    void threaded_start_record(std::size_t index, const function::ptr& complete,
                               const function::ptr& progress, const common::any_map& options);
    void threaded_playback(std::size_t index, const function::ptr& complete,
                           const function::ptr& progress, const common::any_map& options);
    void threaded_stop(std::size_t index, const function::ptr& complete);

    // The worker routines, run on the calling thread to their end. Recording reports
    // [true, detector statistics], playback and stop [true], a failure [false, message].
    void start_record(audio_buffer::ptr buffer, const function::ptr& complete,
                      const function::ptr& progress, common::any_map& options);
    void playback(audio_buffer::ptr buffer, const function::ptr& complete,
                  const function::ptr& progress, common::any_map& options);
    void stop(audio_buffer::ptr buffer, const function::ptr& complete);

    // Record information: "status", "vad_statistics", "sample_rate", "count", "time",
    // "channels", "interleaved", as texts.
    std::map<std::string, std::string> get_record_info(std::size_t index);
    // The buffer encoded in the format and then as Base64 text. The callback is not called.
    std::string get_record(std::size_t index, const std::string& format,
                           const function::ptr& callback);
    // A snapshot of the buffer's samples encoded with the current stream parameters. Throws
    // PF::script_error "wrong encoding type <name>" before the buffer is touched.
    binary::ptr encode_record(const audio_buffer::ptr& buffer, const std::string& format);
    // Logs a page's message at the level it names ("trace" ... "fatal").
    void log(const std::string& type, const std::string& message) const;

    // Files, under the file policy "system.file_permission". Reports [true, path] or
    // [false, message]; a multi-record save [all succeeded, per-item results].
    void threaded_save_record(std::size_t index, const std::string& format, const std::string& path,
                              const function::ptr& complete);
    void save_record(const audio_buffer::ptr& buffer, const std::string& path,
                     const std::string& format, const function::ptr& complete);
    bool save_record(const audio_buffer::ptr& buffer, const std::string& path,
                     const std::string& format);
    bool save_record2(const audio_buffer::ptr& buffer, const std::string& path,
                      const std::string& format, std::string& detail);
    bool save_file(const std::string& path, const binary::ptr& data);
    void threaded_save_records(const std::vector<threaded_save_record_param>& items,
                               const function::ptr& complete);
    void save_records(const std::vector<threaded_save_record_param>& items,
                      const function::ptr& complete);
    void threaded_load_record(std::size_t index, const std::string& format, const std::string& path,
                              bool append, const function::ptr& complete);
    void load_record(const audio_buffer::ptr& buffer, const std::string& path,
                     const std::string& format, bool append, const function::ptr& complete);
    bool load_file(const std::string& path, const binary::ptr& data);

    // Upload tasks. generate_task makes a running task listed in the table (a negative time-out
    // means the studio's); the caller reads its id and hands it to one upload launcher, which
    // owns it from then on (also when the launcher throws). cancel_upload: a negative id asks
    // every running upload to cancel.
    task* generate_task(int timeout);
    bool cancel_upload(int id);

    // Uploads. Each reports progress [sent, total, task id] and one result
    // [ok, text, task id, statistics]; the task leaves the table when the upload is over.
    void threaded_post_record(std::size_t index, const std::string& format, const std::string& url,
                              const std::string& cookie, const function::ptr& complete,
                              const function::ptr& progress, task* t);
    void threaded_multi_post_record(const std::vector<unsigned long>& post_indice,
                                    const std::string& format, const std::string& url,
                                    const std::string& cookie, const function::ptr& complete,
                                    const function::ptr& progress, task* t);
    void threaded_recognize_record(std::size_t index, const std::string& sentence,
                                   const std::string& url, const std::string& cookie,
                                   const function::ptr& complete, const function::ptr& progress,
                                   task* t);
    // The several-buffer container: count, the sizes, then the records, by ascending index.
    binary::ptr multi_encode_record(const std::map<int, audio_buffer::ptr>& buffers,
                                    const std::string& format);

    // What the workers share with the studio.
    const studio_state::ptr& state() const { return m_state; }

private:
    // The launchers' buffer lookup, with their log lines.
    audio_buffer::ptr buffer_of(std::size_t index);
    // The file launchers' policy check and buffer lookup. False, after reporting the refusal
    // through `complete`, when the file policy refuses.
    bool file_of(std::size_t index, const std::string& format, const std::string& path,
                 const function::ptr& complete, record_files::place& chosen,
                 audio_buffer::ptr& buffer);

    const studio_state::ptr m_state;
    std::string m_recognition_url;  // main thread only
    unsigned long m_upload_timeout;
};

}  // namespace audio
}  // namespace tirov
