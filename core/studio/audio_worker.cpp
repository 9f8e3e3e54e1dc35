#include "core/studio/audio_worker.h"

#include <boost/chrono/duration.hpp>
#include <boost/chrono/system_clocks.hpp>
#include <boost/format.hpp>
#include <boost/thread/locks.hpp>
#include <exception>
#include <memory>
#include <portaudiocpp/Exception.hxx>

#include "core/audio/stream_limits.h"
#include "core/common/report.h"
#include "core/settings/settings.h"
#include "core/studio/audio_start.h"
#include "core/studio/device_call.h"
#include "core/studio/wake_signal.h"
#include "core/studio/worker_registry.h"
#include "core/util/log.h"

namespace tirov {
namespace audio {

const boost::chrono::milliseconds audio_worker::stop_grace(2000);

namespace {

// Keeps the action queue's "running" flag up while a stream of the buffer is open.
class running_flag {
public:
    explicit running_flag(const action_queue::ptr& queue) : m_queue(queue) {
        m_queue->set_running(true);
    }
    ~running_flag() { m_queue->set_running(false); }
    running_flag(const running_flag&) = delete;
    running_flag& operator=(const running_flag&) = delete;

private:
    action_queue::ptr m_queue;
};

}  // namespace

audio_worker::audio_worker(kind which, const studio_state::ptr& state,
                           const audio_buffer::ptr& buffer, const function::ptr& complete,
                           const function::ptr& progress, const common::any_map& options)
    : m_kind(which),
      m_state(state),
      m_buffer(buffer),
      m_complete(complete),
      m_progress(progress),
      m_options(options),
      m_queue(state->actions_of(buffer)),
      m_place(m_queue, which == stop),
      m_ran(false),
      m_reported(false),
      m_installed_callback(false),
      m_token(0) {}

audio_worker::~audio_worker() {
    m_place.leave();
}

bool audio_worker::stopping() const {
    return worker_registry::shutting_down() || m_state->closed();
}

void audio_worker::run() {
    if (m_ran) return;
    m_ran = true;
    try {
        if (m_kind == stop)
            run_stop();
        else
            run_stream();
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("audio action failed: %1%") % e.what());
        report(PF::VariantList{false, message_text("AUDIO_ACTION_FAILED", std::string(e.what()))});
        abandon();
    } catch (...) {
        TIROV_LOG_ERROR("audio action failed");
        report(PF::VariantList{false,
                               message_text("AUDIO_ACTION_FAILED", std::string("unknown error"))});
        abandon();
    }
    m_place.leave();
}

void audio_worker::drop_callback() {
    // Swapped atomically: no lock needed, so the failure paths may hold the buffer's mutex.
    if (m_installed_callback) m_buffer->set_volumn_callback(function::ptr());
    m_installed_callback = false;
}

void audio_worker::abandon() {
    // The action failed unexpectedly: the buffer keeps no callback of it and is left idle.
    drop_callback();
    boost::lock_guard<boost::mutex> lock(m_buffer->mutex);
    if (m_token != 0 && m_buffer->is_current(m_token)) m_buffer->status = status_idle;
}

void audio_worker::report(const PF::VariantList& outcome) {
    if (m_reported) return;
    m_reported = true;
    tirov::report(m_complete, outcome);
}

void audio_worker::fail(const char* code) {
    fail_with(message_text(code));
}

void audio_worker::fail_with(const std::string& message) {
    drop_callback();
    TIROV_LOG_ERROR(message);
    report(PF::VariantList{false, message});
}

bool audio_worker::parameters_usable(const stream_parameters& p) {
    const auto refused = stream_limits::check(p.sample_rate, p.frames_per_buffer, p.channels);
    if (refused) fail_with(refused->callback_text());
    return !refused;
}

bool audio_worker::wait_previous() {
    // The previous action hands the turn on once its stream runs; stop it, then wait until its
    // worker has finished with the buffer completely.
    bool asked = false;
    {
        boost::lock_guard<boost::mutex> lock(m_buffer->mutex);
        if (m_buffer->status != status_idle) {
            asked = true;
            if (m_kind == record)
                TIROV_LOG_DEBUG(boost::format("manually stop buf %1%, previous status %2%") %
                                m_buffer.get() % m_buffer->status);
            else
                TIROV_LOG_DEBUG(boost::format("manually stop %1%, previous status %2%") %
                                m_buffer.get() % m_buffer->status);
            m_buffer->stop_request = true;
        }
    }
    if (asked) wake_signal::raise();
    return wait_idle();
}

bool audio_worker::wait_idle() {
    if (m_queue->running())
        TIROV_LOG_TRACE(boost::format("wait previous audio action %1% stopped") % m_buffer.get());
    return m_queue->wait_idle([this] { return stopping(); });
}

audio_worker::waited audio_worker::wait_stoppable(time_point deadline,
                                                  const std::function<bool()>& done) {
    m_place.begin_stoppable();
    wake_signal::wait_until(deadline, [this, &done] {
        return done() || stopping() || m_queue->dropped() || m_place.stopped();
    });
    if (m_place.end_stoppable()) return waited::stopped;
    if (stopping()) return waited::cancelled;
    if (m_queue->dropped()) return waited::dropped;
    return done() ? waited::done : waited::timed_out;
}

bool audio_worker::went_on(waited end, double sample_rate) {
    switch (end) {
        case waited::done:
            return true;
        case waited::stopped:
            end_unstarted(sample_rate);
            break;
        case waited::cancelled:
            fail("AUDIO_ACTION_CANCELLED");
            break;
        case waited::dropped:
            fail("AUDIO_BUFFER_DROPPED");
            break;
        case waited::timed_out:
            fail(m_kind == record ? "AUDIO_INPUT_DEVICE_NOT_ANSWERING"
                                  : "AUDIO_OUTPUT_DEVICE_NOT_ANSWERING");
            break;
    }
    return false;
}

bool audio_worker::wait_for_devices(double sample_rate) {
    const auto listed = [] { return audio_start::wait(audio_start::time_point()); };
    if (listed()) return true;
    // Waited for here, on the worker, as long as an open may take: the list is PortAudio's
    // start, which opens every device, and a device (or a sound server) that never answers holds
    // it up for good. Until the list comes the action has nothing to stop: a stop launched after
    // it ends it here.
    const boost::chrono::milliseconds limit = m_state->limits().open;
    const waited end = wait_stoppable(boost::chrono::steady_clock::now() + limit, listed);
    if (end == waited::timed_out)
        TIROV_LOG_ERROR(boost::format("audio %1%: the device list did not come within %2% ms") %
                        m_buffer.get() % limit.count());
    return went_on(end, sample_rate);
}

void audio_worker::end_unstarted(double sample_rate) {
    TIROV_LOG_INFO(boost::format("audio %1% stopped before its stream started") % m_buffer.get());
    boost::lock_guard<boost::mutex> lock(m_buffer->mutex);
    m_buffer->stop_request = false;
    m_token = m_buffer->begin_action();
    m_buffer->set_volumn_callback(function::ptr());
    if (m_kind == record) {
        m_buffer->prepare_record(sample_rate, m_options);
        m_buffer->clip();
        report(PF::VariantList{true, m_buffer->get_vad_statistics()});
    } else {
        m_buffer->prepare_playback(sample_rate, m_options);
        report(PF::VariantList{true});
    }
}

void audio_worker::run_stream() {
    const bool recording = m_kind == record;
    TIROV_LOG_INFO("entered");
    m_place.wait_turn();
    if (!wait_previous() || stopping()) {
        fail("AUDIO_ACTION_CANCELLED");
        return;
    }
    if (m_queue->dropped()) {  // dropped while this action waited: no device is opened for it
        fail("AUDIO_BUFFER_DROPPED");
        return;
    }

    const stream_parameters parameters = m_state->parameters();
    if (!parameters_usable(parameters)) return;

    // The device is chosen and opened without the buffer's lock: opening may take long, and the
    // page's calls that read the buffer must not wait for a device.
    const audio_system::ptr audio = m_state->audio();
    // The module's start may still be listing the devices.
    if (!wait_for_devices(parameters.sample_rate)) return;
    const std::pair<int, int> choice = audio->choose_device();
    const int chosen = recording ? choice.first : choice.second;
    if (chosen < 0) {
        fail(recording ? "AUDIO_NO_INPUT_DEVICE" : "AUDIO_NO_OUTPUT_DEVICE");
        return;
    }
    TIROV_LOG_DEBUG(
        boost::format(recording ? "choosed input index %1%" : "choosed output index %1%") % chosen);
    const int device = audio->device_index(chosen);
    if (device < 0) {
        fail(recording ? "AUDIO_INVALID_INPUT_DEVICE" : "AUDIO_INVALID_OUTPUT_DEVICE");
        return;
    }
    if (parameters.sample_format != portaudio::INT16 || parameters.interleaved)
        TIROV_LOG_WARN(
            "streams carry 16-bit non-interleaved samples only; the configured sample format and "
            "interleaving are ignored");
    const buffer_stream::format format = {parameters.sample_rate, parameters.frames_per_buffer,
                                          static_cast<int>(parameters.channels)};
    std::unique_ptr<audio_system::stream> stream;
    if (!open_stream(audio, device, format, parameters.sample_rate, stream)) return;
    try {
        run_opened(stream, parameters.sample_rate);
    } catch (...) {
        close_stream(std::move(stream));
        throw;
    }
}

void audio_worker::run_opened(std::unique_ptr<audio_system::stream>& stream, double sample_rate) {
    const bool recording = m_kind == record;
    // Set from the action's begin until its stream has closed: the next recording or playback of
    // the buffer waits for that.
    std::unique_ptr<running_flag> running;
    const char* refusal = nullptr;  // why the opened stream does not run
    {
        boost::lock_guard<boost::mutex> lock(m_buffer->mutex);
        if (m_queue->dropped()) {
            // A lower buffer count dropped the buffer while this action waited: checked under
            // the buffer's mutex, so a drop after this point finds the action running and stops it.
            refusal = "AUDIO_BUFFER_DROPPED";
        } else {
            m_buffer->stop_request = false;
            m_token = m_buffer->begin_action();
            if (recording)
                TIROV_LOG_DEBUG(boost::format("build audio record %1%") % m_buffer.get());
            else
                TIROV_LOG_DEBUG(boost::format("build audio playback %1% with %2% samples") %
                                m_buffer.get() % m_buffer->samples.size());
            // The buffer changes only now that its stream is open: an action refused before
            // this point leaves the samples as they were.
            m_buffer->set_volumn_callback(m_progress);
            m_installed_callback = true;
            if (recording)
                m_buffer->prepare_record(sample_rate, m_options);
            else
                m_buffer->prepare_playback(sample_rate, m_options);
            // Running from here, before its stream starts: a stop, a drop or the studio's close
            // from now on asks it to stop, and the stream's first block then ends it.
            m_buffer->status = recording ? status_recording : status_playing;
            running.reset(new running_flag(m_queue));
        }
    }
    if (!refusal) {
        // Started without the buffer's lock, like the open: starting waits for the audio thread
        // and may wait for the device.
        const start_end started = start_stream(stream);
        if (started == start_end::started) {
            m_installed_callback = false;  // the stream's callbacks release it from here on
            TIROV_LOG_DEBUG(boost::format(recording ? "audio record %1% started"
                                                    : "audio playback %1% started") %
                            m_buffer.get());
        } else if (started == start_end::stopped) {
            {
                boost::lock_guard<boost::mutex> lock(m_buffer->mutex);
                end_stopped_locked();
            }
            close_stream(std::move(stream));
            return;
        } else {
            if (started == start_end::unanswered)
                refusal = recording ? "AUDIO_INPUT_DEVICE_NOT_ANSWERING"
                                    : "AUDIO_OUTPUT_DEVICE_NOT_ANSWERING";
            else
                refusal = recording ? "AUDIO_OPEN_INPUT_DEVICE_FAILURE"
                                    : "AUDIO_OPEN_OUTPUT_DEVICE_FAILURE";
            boost::lock_guard<boost::mutex> lock(m_buffer->mutex);
            if (m_buffer->is_current(m_token)) m_buffer->status = status_idle;
        }
    }
    if (refusal) {
        // The device is given back before the page hears of the failure, outside the buffer's
        // lock: a page that starts again at once finds it free.
        close_stream(std::move(stream));
        running.reset();
        fail(refusal);
        return;
    }
    // The stream runs: a later action on the buffer may now take its turn (and stop this one).
    m_place.leave();

    const bool ended = wait_stream_end(*stream);
    // PortAudio ends a stream whose device fails (a read or write that fails on the audio
    // thread, a device pulled out) as if it had completed, and says so only in its debug output.
    const bool failed = ended && stream->failed();
    if (failed)
        TIROV_LOG_ERROR(boost::format("audio %1%: the device ended the stream") % m_buffer.get());
    const char* failure = nullptr;
    if (failed)
        failure = recording ? "the input device stopped the recording"
                            : "the output device stopped the playback";
    else if (!ended)
        failure = recording ? "the input device did not stop the recording when asked"
                            : "the output device did not stop the playback when asked";

    {
        boost::lock_guard<boost::mutex> lock(m_buffer->mutex);
        if (m_buffer->is_current(m_token)) {
            m_buffer->status = status_idle;
            if (failure) {
                // The callbacks release the level callback when they complete the stream; these
                // did not. A recording keeps what it recorded so far, untrimmed.
                m_buffer->set_volumn_callback(function::ptr());
                report(PF::VariantList{false,
                                       message_text("AUDIO_ACTION_FAILED", std::string(failure))});
            } else if (recording) {
                m_buffer->clip();
                TIROV_LOG_INFO(boost::format("audio record %1% completed %2% samples") %
                               m_buffer.get() % m_buffer->samples.size());
                report(PF::VariantList{true, m_buffer->get_vad_statistics()});
            } else {
                TIROV_LOG_INFO(boost::format("audio %1% completed") % m_buffer.get());
                report(PF::VariantList{true});
            }
        } else {
            // Cannot happen while the queue orders the actions; never touch a newer one.
            report(recording ? PF::VariantList{true, std::string()} : PF::VariantList{true});
        }
    }
    close_stream(std::move(stream));  // before the next action may open one
}

bool audio_worker::open_stream(const audio_system::ptr& audio, int device,
                               const buffer_stream::format& format, double sample_rate,
                               std::unique_ptr<audio_system::stream>& opened) {
    const bool recording = m_kind == record;
    const audio_buffer::ptr buffer = m_buffer;
    const buffer_stream::direction which =
        recording ? buffer_stream::record : buffer_stream::playback;
    // No callback runs before the start, and the buffer is this action's alone (its queue holds
    // the others back): the call needs no lock of it.
    device_call call(device_call::stream_ptr(),
                     [audio, buffer, which, device, format](
                         device_call::stream_ptr& stream, const device_call::still_wanted& wanted) {
                         stream = audio->open(buffer, which, device, format, wanted);
                     });
    const boost::chrono::milliseconds limit = m_state->limits().open;
    const waited end = wait_stoppable(boost::chrono::steady_clock::now() + limit,
                                      [&call] { return call.returned(); });
    if (end != waited::done) {
        if (end == waited::timed_out)
            TIROV_LOG_ERROR(boost::format("audio %1%: the device did not open within %2% ms") %
                            m_buffer.get() % limit.count());
        // A stream opened later closes on the call's own thread; one opened just now, here.
        if (!call.abandon()) close_stream(call.take());
        return went_on(end, sample_rate);
    }
    if (const std::exception_ptr error = call.error()) {
        try {
            std::rethrow_exception(error);
        } catch (const portaudio::PaException& e) {
            TIROV_LOG_DEBUG(boost::format("open failed: %1%") % e.what());
            if (e.paError() == paInvalidSampleRate)
                fail_with(message_text(recording ? "AUDIO_INPUT_SAMPLE_RATE_REFUSED"
                                                 : "AUDIO_OUTPUT_SAMPLE_RATE_REFUSED",
                                       sample_rate));
            else
                fail(recording ? "AUDIO_OPEN_INPUT_DEVICE_FAILURE"
                               : "AUDIO_OPEN_OUTPUT_DEVICE_FAILURE");
        } catch (const std::exception& e) {
            TIROV_LOG_DEBUG(boost::format("open failed: %1%") % e.what());
            fail(recording ? "AUDIO_OPEN_INPUT_DEVICE_FAILURE"
                           : "AUDIO_OPEN_OUTPUT_DEVICE_FAILURE");
        }
        return false;
    }
    opened = call.take();
    return true;
}

audio_worker::start_end audio_worker::start_stream(std::unique_ptr<audio_system::stream>& stream) {
    // Watched while the call has it: it stays alive until the call is given up below.
    audio_system::stream* const starting = stream.get();
    device_call call(std::move(stream), [](device_call::stream_ptr& s,
                                           const device_call::still_wanted&) { s->start(); });
    const boost::chrono::milliseconds limit = m_state->limits().start;
    // A stop launched meanwhile ends the wait: its page waits for its answer. The studio's or the
    // module's going and a drop of the buffer stop the stream once it runs (stop_request), as
    // they stop any running stream, and one that does not start by the limit fails.
    m_place.begin_stoppable();
    const bool returned = call.wait(boost::chrono::steady_clock::now() + limit, [this, starting] {
        return starting->start_failed() || m_place.stopped();
    });
    const bool stopped = m_place.end_stoppable();  // a later stop stops the running stream
    if (returned) {
        stream = call.take();
        if (const std::exception_ptr error = call.error()) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                TIROV_LOG_DEBUG(boost::format("start failed: %1%") % e.what());
            } catch (...) {
                TIROV_LOG_DEBUG("start failed");
            }
            return start_end::refused;
        }
        return start_end::started;
    }
    // Given up. A device that failed its start on the audio thread may leave PortAudio's start
    // waiting for good; one that is slow may start it later: either way the stream's callbacks
    // leave the buffer alone from here on, and the call's thread ends the stream's life.
    start_end end = start_end::unanswered;
    if (starting->start_failed()) {
        end = start_end::refused;
        TIROV_LOG_ERROR(boost::format("audio %1%: the device failed its start; the start is left "
                                      "to return on its own thread") %
                        m_buffer.get());
    } else if (stopped) {
        end = start_end::stopped;
    } else {
        TIROV_LOG_ERROR(boost::format("audio %1%: the device did not start within %2% ms") %
                        m_buffer.get() % limit.count());
    }
    starting->detach();
    if (!call.abandon()) stream = call.take();  // it returned just now: closed by the caller
    return end;
}

void audio_worker::close_stream(std::unique_ptr<audio_system::stream> stream) {
    if (!stream) return;
    // Whatever the device does from here, the next action has the buffer to itself.
    stream->detach();
    const boost::chrono::milliseconds limit = m_state->limits().close;
    device_call call(std::move(stream), [](device_call::stream_ptr& s,
                                           const device_call::still_wanted&) { s.reset(); });
    if (!call.wait(boost::chrono::steady_clock::now() + limit))
        TIROV_LOG_WARN(boost::format("audio %1%: the device did not close its stream within %2% "
                                     "ms; it closes on a thread of its own") %
                       m_buffer.get() % limit.count());
}

void audio_worker::end_stopped_locked() {
    TIROV_LOG_INFO(boost::format("audio %1% stopped while its stream started") % m_buffer.get());
    drop_callback();
    if (!m_buffer->is_current(m_token)) {
        // Cannot happen while the queue orders the actions; never touch a newer one.
        report(m_kind == record ? PF::VariantList{true, std::string()} : PF::VariantList{true});
        return;
    }
    m_buffer->status = status_idle;
    if (m_kind == record) {
        m_buffer->clip();
        report(PF::VariantList{true, m_buffer->get_vad_statistics()});
    } else {
        report(PF::VariantList{true});
    }
}

bool audio_worker::wait_stream_end(audio_system::stream& stream) {
    // Asked under the buffer's mutex, as the stream's callbacks see the buffer.
    const auto ended = [this, &stream] {
        boost::lock_guard<boost::mutex> lock(m_buffer->mutex);
        return !stream.is_active();
    };
    TIROV_LOG_TRACE(boost::format("waiting audio %1% completed") % m_buffer.get());
    wake_signal::wait([this, &ended] { return ended() || stopping(); });
    if (ended()) return true;
    {
        // The studio or the module is going away: end this action like a stop does.
        boost::lock_guard<boost::mutex> lock(m_buffer->mutex);
        m_buffer->stop_request = true;
    }
    if (wake_signal::wait_until(boost::chrono::steady_clock::now() + stop_grace, ended))
        return true;
    // The stream ignores the stop (no more blocks arrive): it is closed anyway.
    TIROV_LOG_WARN(boost::format("audio %1% did not stop; closing it") % m_buffer.get());
    return false;
}

void audio_worker::run_stop() {
    TIROV_LOG_INFO("entered");
    m_place.wait_turn();
    const bool ended_waiting = m_place.ended_stoppable();  // settled once it has the turn
    {
        boost::lock_guard<boost::mutex> lock(m_buffer->mutex);
        if (m_buffer->status == status_idle) {
            if (ended_waiting) {
                // It ended an action that was waiting for the device list, before any stream.
                TIROV_LOG_INFO(boost::format("%1% stopped successfully") % m_buffer.get());
                report(PF::VariantList{true});
                return;
            }
            TIROV_LOG_INFO(boost::format("%1% already stopped with status %2%") % m_buffer.get() %
                           m_buffer->status);
            report(PF::VariantList{false, message_text("AUDIO_BUFFER_ALREADY_STOPPED")});
            return;
        }
        TIROV_LOG_DEBUG(boost::format("manually stop %1%, previous status %2%") % m_buffer.get() %
                        m_buffer->status);
        m_buffer->stop_request = true;
    }
    wake_signal::raise();
    // Until the stopped action's worker has finished with the buffer. When the studio or the
    // module goes first, the stop request stays for that worker and this one ends now.
    if (!wait_idle()) {
        fail_with(message_text("AUDIO_ACTION_FAILED",
                               std::string("the plug-in closed before the stopped action ended")));
        return;
    }
    boost::lock_guard<boost::mutex> lock(m_buffer->mutex);
    m_buffer->stop_request = false;
    TIROV_LOG_INFO(boost::format("%1% stopped successfully") % m_buffer.get());
    report(PF::VariantList{true});
}

}  // namespace audio
}  // namespace tirov
