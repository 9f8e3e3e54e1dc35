/*
 * Turns the studio's calls into work for its helpers: buffers are looked up on the calling thread,
 * then the operation runs there or goes to a worker thread through launch. Recording, playback and
 * stop go to audio_worker, file operations to record_files and uploads to record_uploads. What
 * these share is m_state, handed over as a shared pointer, so launched work does not depend on the
 * studio object. An upload takes two calls in order: generate_task makes the task, then one upload
 * launcher takes it over. PortAudio's start is a separate job, begun by initialize, which the
 * device list can wait for.
 */
#include "core/studio/studio.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/thread.hpp>
#include <climits>
#include <exception>
#include <functional>
#include <memory>
#include <portaudiocpp/System.hxx>

#include "ScriptingCore/script_error.h"
#include "core/audio/stream_limits.h"
#include "core/binary/base64.h"
#include "core/common/report.h"
#include "core/settings/settings.h"
#include "core/studio/audio_start.h"
#include "core/studio/audio_worker.h"
#include "core/studio/portaudio_system.h"
#include "core/studio/record_files.h"
#include "core/studio/record_uploads.h"
#include "core/studio/studio_config.h"
#include "core/studio/wake_signal.h"
#include "core/studio/worker_registry.h"
#include "core/util/log.h"
#include "core/util/version.h"

namespace tirov {
namespace audio {

namespace {

// Runs `work` on a worker thread of its own. `work` reports its own outcome; this only keeps
// an unexpected exception from ending the process.
template <class Work>
void launch(Work work) {
    // The work is moved in, not copied, because the upload closures own a unique_ptr and cannot be
    // copied. The lambda is mutable so that such work can move its task out when it is called.
    worker_registry::launch([work = std::move(work)]() mutable {
        try {
            work();
        } catch (const std::exception& e) {
            // The log is the only trace left here: no completion callback is known at this level,
            // so work that has to answer page script must do so itself before it lets an exception
            // go.
            TIROV_LOG_ERROR(boost::format("worker failed: %1%") % e.what());
        } catch (...) {
            TIROV_LOG_ERROR("worker failed");
        }
    });
}

// The closure's shared pointer keeps the audio_worker alive until run returns, after the launching
// method has long dropped its own.
void start_audio_worker(const audio_worker::ptr& worker) {
    launch([worker] { worker->run(); });
}

std::string text(const boost::format& f) {
    return f.str();
}

// A stream parameter no stream could take is refused to page script, naming the value.
void throw_if_refused(const boost::optional<stream_limits::refusal>& refused) {
    // An empty optional means the value is accepted. Setters call this before they touch the
    // state, so a throw leaves the old value in place.
    if (refused) throw PF::script_error(refused->script_error());
}

// The audio system's start, on a studio worker (audio_start): PortAudio opens every device to
// list it. The configuration and the devices are logged with it, the devices once they are
// known. A PortAudio that cannot start is logged; the studio then finds no device.
void start_audio_system() noexcept {
    // The function is noexcept, so an exception leaving it would end the process. That is why
    // reading the configuration and formatting the log lines stand inside the try as well.
    try {
        const bool logconfig = studio_config::log_config();
        const bool logdevice = studio_config::log_devices();
        TIROV_LOG_DEBUG(boost::format("initialize with logconfig %1%, logdevice %2%") %
                        (logconfig ? 1 : 0) % (logdevice ? 1 : 0));
        // Logged before PortAudio is started, so the settings are in the log even when the start
        // throws or hangs in a device.
        if (logconfig) {
            TIROV_LOG_INFO(boost::format("logfile: %1%") % settings::instance().get_log_file());
            TIROV_LOG_INFO(boost::format("settings:\n%1%") % settings::instance().dump());
        }
        TIROV_LOG_INFO("initializing audio system...");
        portaudio_system::start();
        TIROV_LOG_INFO("audio system initialized!");
        // Only reached when start has returned normally; after a throw there is no device list to
        // log.
        if (logdevice) portaudio_system::log_devices();
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("the audio system cannot start: %1%") % e.what());
    } catch (...) {
        TIROV_LOG_ERROR("the audio system cannot start");
    }
}

// One record per device, the chosen ones marked. Reads no studio.
PF::VariantList device_records() {
    // Chosen once for the whole list, so all records are marked from the same choice. A bad
    // blacklist pattern throws here, before any record is built.
    const std::pair<int, int> chosen = studio::choose_device();
    PF::VariantList result;
    for (const device_info& d : portaudio_system::devices()) {
        PF::VariantMap record;
        record["index"] = d.index;
        record["name"] = d.name;
        record["input_channels"] = d.input_channels;
        record["output_channels"] = d.output_channels;
        record["host_api"] = d.host_api;
        if (d.default_input) record["default_input"] = true;
        if (d.default_output) record["default_output"] = true;
        // The chosen device is matched by index, independently of the system default, so the two
        // marks may sit on different records. With a choice of (2, -1), the record of index 2 gets
        // "choosed_input" and no record gets "choosed_output". Page script reads these keys, so
        // their spelling has to stay.
        if (d.index == chosen.first) record["choosed_input"] = true;
        if (d.index == chosen.second) record["choosed_output"] = true;
        result.push_back(record);
    }
    return result;
}

}  // namespace

// ---- construction and configuration ----

studio::studio()
    : m_state(boost::make_shared<studio_state>(
          stream_parameters{default_sample_rate(), default_frames_per_buffer(), default_channels(),
                            default_sample_format(), default_interleaved()},
          default_max_buffer_count(), default_buffer_count())),
      m_upload_timeout(default_upload_timeout()) {}

// Nothing here joins a worker thread. Launched closures hold their own pointer to the state, so
// the state and its task table last until the last of them is done.
studio::~studio() {
    // Running actions stop (their workers still report); running uploads are asked to cancel.
    m_state->close();
    m_state->tasks()->cancel_all();
}

// This getter and those after it feed the constructor, which copies the values into the new
// studio. A later change of the configuration therefore reaches new studios only; the recognition
// URL is the exception, being looked up when it is asked for.
unsigned long studio::default_buffer_count() {
    return studio_config::buffer_count();
}

unsigned long studio::default_max_buffer_count() {
    return studio_config::max_buffer_count();
}

double studio::default_sample_rate() {
    return studio_config::sample_rate();
}

unsigned long studio::default_frames_per_buffer() {
    return studio_config::frames_per_buffer();
}

unsigned long studio::default_channels() {
    return studio_config::channels();
}

portaudio::SampleDataFormat studio::default_sample_format() {
    return studio_config::sample_format();
}

bool studio::default_interleaved() {
    return studio_config::interleaved();
}

unsigned long studio::default_upload_timeout() {
    return studio_config::upload_timeout();
}

std::string studio::default_recognition_url() {
    return studio_config::recognition_url();
}

// ---- buffers and parameters ----

audio_buffer::ptr studio::get_buffer(std::size_t index) {
    return m_state->get_buffer(index);
}

unsigned long studio::get_buffer_count() const {
    return m_state->get_buffer_count();
}

void studio::set_buffer_count(std::size_t count) {
    m_state->set_buffer_count(count);
}

unsigned long studio::get_max_buffer_count() const {
    return m_state->get_max_buffer_count();
}

void studio::set_max_buffer_count(std::size_t count) {
    m_state->set_max_buffer_count(count);
}

double studio::get_sample_rate() const {
    return m_state->parameters().sample_rate;
}

void studio::set_sample_rate(double value) {
    throw_if_refused(stream_limits::check_rate(value));
    // The member pointer names the field to change, so one function of the state serves every
    // stream parameter.
    m_state->set_parameter(&stream_parameters::sample_rate, value);
}

unsigned long studio::get_frames_per_buffer() const {
    return m_state->parameters().frames_per_buffer;
}

void studio::set_frames_per_buffer(unsigned long value) {
    throw_if_refused(stream_limits::check_frames_per_buffer(value));
    m_state->set_parameter(&stream_parameters::frames_per_buffer, value);
}

unsigned long studio::get_channels() const {
    return m_state->parameters().channels;
}

void studio::set_channels(unsigned long value) {
    throw_if_refused(stream_limits::check_channels(value));
    m_state->set_parameter(&stream_parameters::channels, value);
}

portaudio::SampleDataFormat studio::get_sample_format() const {
    return m_state->parameters().sample_format;
}

// No limit is checked for the sample format or, below, for the interleaving; both are stored as
// given.
void studio::set_sample_format(portaudio::SampleDataFormat value) {
    m_state->set_parameter(&stream_parameters::sample_format, value);
}

bool studio::get_interleaved() const {
    return m_state->parameters().interleaved;
}

void studio::set_interleaved(bool value) {
    m_state->set_parameter(&stream_parameters::interleaved, value);
}

unsigned long studio::get_upload_timeout() const {
    return m_upload_timeout;
}

// Read by generate_task when it is given a negative time-out, so a new value counts for tasks made
// afterwards and not for those already in the table.
void studio::set_upload_timeout(unsigned long value) {
    m_upload_timeout = value;
}

std::string studio::get_recognition_url() const {
    // While no URL is set, the configuration is asked on every call, so a change there shows at
    // once.
    return m_recognition_url.empty() ? default_recognition_url() : m_recognition_url;
}

void studio::set_recognition_url(std::string url) {
    m_recognition_url = std::move(url);
}

std::string studio::get_version() const {
    return TIROV_VERSION;
}

// Gives the same text as get_version.
std::string studio::get_version_detail() const {
    return TIROV_VERSION;
}

// ---- the audio system ----

void studio::initialize() {
    TIROV_LOG_DEBUG("entered");
    // The start is a plain function that uses no studio, so it can be begun before any studio
    // exists.
    audio_start::begin(&start_audio_system);
}

void studio::deinitialize() {
    portaudio_system::stop();
}

// This is portaudiocpp's own singleton, which exists only while PortAudio is initialised: ask for
// it after the start has ended and do not keep the reference beyond the stop.
portaudio::System& studio::get_portaudio_system() {
    return portaudio::System::instance();
}

std::pair<int, int> studio::choose_device() {
    return portaudio_system().choose_device();
}

PF::VariantList studio::get_devices() const {
    return device_records();
}

// The returned list is what is known at the call, while `complete` gets the whole one. The default
// time point is the clock's epoch, long past, so the first wait only asks whether the start has
// ended and does not block. Called during the start, this returns a list that may be empty and a
// worker reports later; called after it, the same list is both reported and returned.
PF::VariantList studio::get_devices(const function::ptr& complete) const {
    // Asked before the list is read: a list read afterwards is at least as whole.
    const bool whole = audio_start::wait(boost::chrono::steady_clock::time_point());
    const PF::VariantList known = device_records();
    // Without a callback nobody would receive the later list, so no worker is started.
    if (!complete) return known;
    if (whole) {
        report(complete, PF::VariantList{known});
        return known;
    }
    // A local copy is captured because naming m_state in the lambda would capture `this`, and the
    // studio may be gone before the wait ends.
    const studio_state::ptr state = m_state;
    launch([state, complete] {
        // Given up at shut-down or when the studio goes, with the list known then.
        audio_start::wait(wake_signal::never(), [&state] { return state->stopping(); });
        // The list is read again, since `known` dates from before the start had ended.
        // device_records needs no studio, so it can run on this worker.
        report(complete, PF::VariantList{device_records()});
    });
    return known;
}

// ---- recording, playback and stop ----

audio_buffer::ptr studio::buffer_of(std::size_t index) {
    TIROV_LOG_INFO(boost::format("buffer index %1%") % index);
    // Throws to the caller when the index is past the limit. The launchers call this first, so
    // then no worker is started and `complete` is not called.
    const audio_buffer::ptr buffer = get_buffer(index);
    TIROV_LOG_DEBUG(boost::format("buffer %1% of index %2%") % buffer.get() % index);
    return buffer;
}

void studio::threaded_start_record(std::size_t index, const function::ptr& complete,
                                   const function::ptr& progress, const common::any_map& options) {
    const audio_buffer::ptr buffer = buffer_of(index);
    // The audio_worker is built on the calling thread and only its run goes to the new one.
    // Building it inside the launched work would leave the order of actions on a buffer to the
    // thread scheduler.
    start_audio_worker(boost::make_shared<audio_worker>(audio_worker::record, m_state, buffer,
                                                        complete, progress, options));
}

void studio::threaded_playback(std::size_t index, const function::ptr& complete,
                               const function::ptr& progress, const common::any_map& options) {
    const audio_buffer::ptr buffer = buffer_of(index);
    start_audio_worker(boost::make_shared<audio_worker>(audio_worker::playback, m_state, buffer,
                                                        complete, progress, options));
}

void studio::threaded_stop(std::size_t index, const function::ptr& complete) {
    const audio_buffer::ptr buffer = buffer_of(index);
    // A stop has no progress to report and takes no options, so both are passed empty.
    start_audio_worker(boost::make_shared<audio_worker>(
        audio_worker::stop, m_state, buffer, complete, function::ptr(), common::any_map()));
}

// Blocks the caller until the recording has ended. It takes the buffer itself, so no index is
// looked up and the buffer limit plays no part.
void studio::start_record(audio_buffer::ptr buffer, const function::ptr& complete,
                          const function::ptr& progress, common::any_map& options) {
    audio_worker(audio_worker::record, m_state, buffer, complete, progress, options).run();
}

void studio::playback(audio_buffer::ptr buffer, const function::ptr& complete,
                      const function::ptr& progress, common::any_map& options) {
    audio_worker(audio_worker::playback, m_state, buffer, complete, progress, options).run();
}

void studio::stop(audio_buffer::ptr buffer, const function::ptr& complete) {
    audio_worker(audio_worker::stop, m_state, buffer, complete, function::ptr(), common::any_map())
        .run();
}

// ---- record information, encoding and the script log ----

std::map<std::string, std::string> studio::get_record_info(std::size_t index) {
    const audio_buffer::ptr buffer = get_buffer(index);
    // One copy serves all fields, so rate, time and channels belong together even if a setter runs
    // meanwhile. These are the studio's current parameters, not values stored with the record:
    // after a change of rate the same buffer reports another time.
    const stream_parameters p = m_state->parameters();
    std::map<std::string, std::string> info;
    // Held to the end so that status, statistics and count describe the same moment while a worker
    // may be changing the buffer. A boost::mutex is not recursive, so nothing called below may
    // lock it again.
    boost::lock_guard<boost::mutex> lock(buffer->mutex);
    const std::size_t count = buffer->samples.size();
    // The cast makes the text a number; page script sees the enumeration's value, so reordering
    // its members would change what scripts read.
    info["status"] = text(boost::format("%1%") % static_cast<int>(buffer->status));
    info["vad_statistics"] = buffer->get_vad_statistics();
    info["sample_rate"] = text(boost::format("%1%") % p.sample_rate);
    info["count"] = text(boost::format("%1%") % count);
    // The number of samples over the rate, printed with the stream's default six significant
    // digits: 24000 samples at 16000 give "1.5", and 10000 at 44100 give "0.226757".
    info["time"] = text(boost::format("%1%") % (static_cast<double>(count) / p.sample_rate));
    info["channels"] = text(boost::format("%1%") % p.channels);
    info["interleaved"] = text(boost::format("%1%") % (p.interleaved ? 1 : 0));
    return info;
}

std::string studio::get_record(std::size_t index, const std::string& format, const function::ptr&) {
    const audio_buffer::ptr buffer = get_buffer(index);
    // Encodes on the calling thread, which waits for it; an unknown format throws from here to the
    // caller.
    const binary::ptr bin = encode_record(buffer, format);
    // Base64 carries the encoded bytes, zeros included, as plain text at the cost of a third more
    // length: 300 bytes become 400 characters.
    return base64_encode(bin->str(), bin->size());
}

binary::ptr studio::encode_record(const audio_buffer::ptr& buffer, const std::string& format) {
    return m_state->encode_record(buffer, format);
}

void studio::log(const std::string& type, const std::string& message) const {
    // The macro yields false for a level name it does not know. The message is then logged as a
    // warning together with that name, so it is not lost.
    if (!TIROV_LOG_NAMED(type, message))
        TIROV_LOG_WARN(boost::format("unknown log type %1% of message %2%") % type % message);
}

// ---- files ----

bool studio::file_of(std::size_t index, const std::string& format, const std::string& path,
                     const function::ptr& complete, record_files::place& chosen,
                     audio_buffer::ptr& buffer) {
    std::string refusal;
    // The path is settled before the buffer is looked up, so a refused path never reaches
    // get_buffer. On refusal the message is in `refusal` and `chosen` must not be used.
    if (!record_files::choose_path(path, record_files::record_file(format), chosen, refusal)) {
        report(complete, PF::VariantList{false, refusal});
        return false;
    }
    TIROV_LOG_INFO(boost::format("index %1%, format %2%, path %3%") % index % format % chosen.path);
    // An index past the limit throws from here to the launcher's caller; unlike a refused path, it
    // is not reported through `complete`.
    buffer = get_buffer(index);
    TIROV_LOG_INFO(boost::format("got buffer %1%") % buffer.get());
    return true;
}

void studio::threaded_save_record(std::size_t index, const std::string& format,
                                  const std::string& path, const function::ptr& complete) {
    TIROV_LOG_DEBUG(boost::format("raw path %1%") % path);
    record_files::place chosen;
    audio_buffer::ptr buffer;
    // The refusal has already been reported, so returning quietly keeps it to one report.
    if (!file_of(index, format, path, complete, chosen, buffer)) return;
    const studio_state::ptr state = m_state;
    // Everything is captured by value because the parameters are references that may be gone when
    // the worker runs. The worker gets the place that was chosen, not the raw path, so the path is
    // not chosen a second time.
    launch([state, buffer, chosen, format, complete] {
        record_files::save_one(state, buffer, chosen, format, complete);
    });
}

void studio::save_record(const audio_buffer::ptr& buffer, const std::string& path,
                         const std::string& format, const function::ptr& complete) {
    record_files::save_one(m_state, buffer, path, format, complete);
}

bool studio::save_record(const audio_buffer::ptr& buffer, const std::string& path,
                         const std::string& format) {
    std::string detail;
    // The failure message is dropped here; callers that need it use save_record2.
    return save_record2(buffer, path, format, detail);
}

bool studio::save_record2(const audio_buffer::ptr& buffer, const std::string& path,
                          const std::string& format, std::string& detail) {
    return record_files::save_record2(*m_state, buffer, path, format, detail);
}

bool studio::save_file(const std::string& path, const binary::ptr& data) {
    return record_files::save_file(path, data);
}

namespace {

// Each item takes the buffer its index names at the call: a later change of the buffer count
// does not make the save write another buffer, or an empty one in its place.
std::vector<record_files::item> items_of(
    const studio_state& state, const std::vector<studio::threaded_save_record_param>& params) {
    // One item per parameter in the same order, repeated indices included. The buffers are taken
    // with find_buffer on a const state, not with get_buffer as in the single-record launchers.
    std::vector<record_files::item> items;
    items.reserve(params.size());
    for (const auto& p : params)
        items.push_back(record_files::item{p.index, p.path, p.format, state.find_buffer(p.index)});
    return items;
}

}  // namespace

void studio::threaded_save_records(const std::vector<threaded_save_record_param>& items,
                                   const function::ptr& complete) {
    const studio_state::ptr state = m_state;
    // Resolved before the launch: `items` belongs to the caller and may be gone when the worker
    // runs, and the buffers have to be those of the moment of the call.
    const std::vector<record_files::item> copy = items_of(*state, items);
    launch([state, copy, complete] { record_files::save_records(state, copy, complete); });
}

void studio::save_records(const std::vector<threaded_save_record_param>& items,
                          const function::ptr& complete) {
    record_files::save_records(m_state, items_of(*m_state, items), complete);
}

void studio::threaded_load_record(std::size_t index, const std::string& format,
                                  const std::string& path, bool append,
                                  const function::ptr& complete) {
    record_files::place chosen;
    audio_buffer::ptr buffer;
    if (!file_of(index, format, path, complete, chosen, buffer)) return;
    // load_one is given a stop request in place of the state. The closure still holds the state,
    // which keeps it alive for the whole load.
    const studio_state::ptr state = m_state;
    launch([state, buffer, chosen, format, append, complete] {
        record_files::load_one(buffer, chosen, format, append, complete,
                               state->as_stop_request());
    });
}

void studio::load_record(const audio_buffer::ptr& buffer, const std::string& path,
                         const std::string& format, bool append, const function::ptr& complete) {
    const studio_state::ptr state = m_state;
    record_files::load_one(buffer, path, format, append, complete, state->as_stop_request());
}

bool studio::load_file(const std::string& path, const binary::ptr& data) {
    return record_files::load_file(path, data);
}

// ---- upload tasks and uploads ----

studio::task* studio::generate_task(int timeout) {
    // Zero or more is taken as it is, so 0 stays 0 and does not mean the default. A negative value
    // takes the studio's time-out, limited to INT_MAX because a larger one does not fit an int: 30
    // gives 30, and 4000000000 gives 2147483647 where int has 32 bits.
    const int effective =
        timeout >= 0 ? timeout
                     : static_cast<int>(std::min<unsigned long>(m_upload_timeout, INT_MAX));
    // Releasing hands the ownership to the caller as a raw pointer while the table goes on listing
    // the task. A caller that gives it to no launcher has to delete it, or it stays listed.
    return m_state->tasks()->add(effective).release();
}

bool studio::cancel_upload(int id) {
    return m_state->tasks()->cancel(id);
}

void studio::threaded_post_record(std::size_t index, const std::string& format,
                                  const std::string& url, const std::string& cookie,
                                  const function::ptr& complete, const function::ptr& progress,
                                  task* t) {
    // Taken over before anything that can throw, such as get_buffer past the limit, so the task is
    // freed on every way out. The caller must not use the pointer after this call.
    std::unique_ptr<task> owned(t);  // a failed launch deletes the task: it leaves the table
    TIROV_LOG_INFO(boost::format("index %1%, url %2%, format %3%") % index % url % format);
    TIROV_LOG_DEBUG(boost::format("cookie %1%") % cookie);
    const audio_buffer::ptr buffer = get_buffer(index);
    const studio_state::ptr state = m_state;
    // The closure is mutable because the worker moves the task on to post_record; a const closure
    // could not give it up. Ownership thus passes from caller to launcher to closure to upload
    // without a copy.
    launch([state, buffer, format, url, cookie, complete, progress,
            owned = std::move(owned)]() mutable {
        record_uploads::post_record(state, buffer, format, url, cookie, complete, progress,
                                    std::move(owned));
    });
}

void studio::threaded_multi_post_record(const std::vector<unsigned long>& post_indice,
                                        const std::string& format, const std::string& url,
                                        const std::string& cookie, const function::ptr& complete,
                                        const function::ptr& progress, task* t) {
    std::unique_ptr<task> owned(t);
    std::string indices;
    // Keeps the caller's order and repeats for the log: 3, 1, 3 is written as "3, 1, 3".
    for (unsigned long index : post_indice)
        indices += (indices.empty() ? "" : ", ") + std::to_string(index);
    TIROV_LOG_INFO(boost::format("index [%1%], url %2%, format %3%") % indices % url % format);
    TIROV_LOG_DEBUG(boost::format("cookie %1%") % cookie);
    std::map<int, audio_buffer::ptr> buffers;
    // The map sorts the records by index and keeps each index once, so 3, 1, 3 uploads two
    // records, 1 and then 3. All buffers are found before the launch: one index past the limit
    // throws and nothing is sent.
    for (unsigned long index : post_indice) buffers[static_cast<int>(index)] = get_buffer(index);
    const studio_state::ptr state = m_state;
    launch([state, buffers, format, url, cookie, complete, progress,
            owned = std::move(owned)]() mutable {
        record_uploads::multi_post_record(state, buffers, format, url, cookie, complete, progress,
                                          std::move(owned));
    });
}

// Takes no format, because the file sent is the recognition WAVE whatever the studio's formats
// are. The URL is used as passed; the studio's own recognition URL is not consulted here.
void studio::threaded_recognize_record(std::size_t index, const std::string& sentence,
                                       const std::string& url, const std::string& cookie,
                                       const function::ptr& complete, const function::ptr& progress,
                                       task* t) {
    std::unique_ptr<task> owned(t);
    TIROV_LOG_INFO(boost::format("url %1%, index %2%") % url % index);
    TIROV_LOG_DEBUG(boost::format("cookie %1%") % cookie);
    const audio_buffer::ptr buffer = get_buffer(index);
    TIROV_LOG_INFO(boost::format("got buffer %1%") % buffer.get());
    const studio_state::ptr state = m_state;
    launch([state, buffer, sentence, url, cookie, complete, progress,
            owned = std::move(owned)]() mutable {
        record_uploads::recognize_record(state, buffer, sentence, url, cookie, complete, progress,
                                         std::move(owned));
    });
}

binary::ptr studio::multi_encode_record(const std::map<int, audio_buffer::ptr>& buffers,
                                        const std::string& format) {
    // Runs on the calling thread with the default stop request, and encoder errors go to the
    // caller. Two records encoded to 100 and 50 bytes make a container of 162: 4 for the count, 8
    // for the two sizes and 150 of data.
    return record_uploads::multi_encode_record(*m_state, buffers, format);
}

}  // namespace audio
}  // namespace tirov
