#include "core/audio/buffer_stream.h"

#include <algorithm>
#include <boost/chrono/duration.hpp>
#include <boost/format.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <exception>
#include <memory>
#include <portaudiocpp/CFunCallbackStream.hxx>
#include <portaudiocpp/Device.hxx>
#include <portaudiocpp/DirectionSpecificStreamParameters.hxx>
#include <portaudiocpp/Exception.hxx>
#include <portaudiocpp/StreamParameters.hxx>
#include <portaudiocpp/System.hxx>
#include <vector>

#include "core/audio/stream_limits.h"
#include "core/util/log.h"
#include "loader/module_static.h"

namespace tirov {
namespace audio {

namespace {

// PortAudio keeps its open streams in a list that it changes without a lock, at the end of
// Pa_OpenStream and at the start of Pa_CloseStream: two opens or closes at once on different
// threads may lose a stream from the list or keep a freed one in it. So streams open and close
// one at a time in the whole process, and an open that waits for its device holds back every
// other open and close, whichever the device, until it returns. A close waits only for the
// list: the stream is stopped before, without the lock, so an audio thread that does not end
// holds back nothing but its own stream. Only workers take the lock; starting and stopping a
// stream do not. A worker stuck in an open holds it to the end of the process, so it is freed
// only with the module after a complete shut-down (module_static).
boost::timed_mutex& open_close_mutex() {
    static platform::module_static<boost::timed_mutex> instance(new boost::timed_mutex);
    return *instance;
}

// How often an open waiting for its turn asks whether it is still wanted.
const boost::chrono::milliseconds wanted_poll(50);

// The open's turn on open_close_mutex(). Throws buffer_stream::not_wanted, holding nothing, once
// `wanted` (when given) answers false.
boost::unique_lock<boost::timed_mutex> open_turn(const std::function<bool()>& wanted) {
    boost::unique_lock<boost::timed_mutex> turn(open_close_mutex(), boost::defer_lock);
    if (!wanted) {
        turn.lock();
        return turn;
    }
    while (!turn.try_lock_for(wanted_poll))
        if (!wanted()) throw buffer_stream::not_wanted();
    if (!wanted()) throw buffer_stream::not_wanted();  // given up as its turn came
    return turn;
}

PaError error_of(stream_limits::parameter refused) {
    if (refused == stream_limits::sample_rate) return paInvalidSampleRate;
    if (refused == stream_limits::frames_per_buffer) return paBufferTooBig;
    return paInvalidChannelCount;
}

// Streams that could not be closed safely (see start()), kept for the rest of the process and
// never destroyed: destroying one would close it. Held by a pointer that is never freed, so that
// the process's exit destroys nothing either. Any thread, under the mutex.
struct abandoned_streams {
    boost::mutex mutex;
    std::vector<std::unique_ptr<portaudio::CFunCallbackStream>> streams;
};

abandoned_streams& abandoned() {
    static abandoned_streams* const kept = new abandoned_streams;
    return *kept;
}

}  // namespace

buffer_stream::buffer_stream(const audio_buffer::ptr& buffer, direction which, int device_index,
                             const format& stream_format, const std::function<void()>& ended,
                             const std::function<bool()>& wanted)
    : m_buffer(buffer), m_which(which), m_ended_handler(ended) {
    if (!buffer || device_index < 0) throw portaudio::PaException(paInvalidDevice);
    const unsigned long channels =
        stream_format.channels < 1 ? 0 : static_cast<unsigned long>(stream_format.channels);
    if (const auto refused = stream_limits::check(stream_format.sample_rate,
                                                  stream_format.frames_per_buffer, channels))
        throw portaudio::PaException(error_of(refused->which()));
    portaudio::Device& device = portaudio::System::instance().deviceByIndex(device_index);
    const bool recording = which == record;
    const portaudio::DirectionSpecificStreamParameters device_parameters(
        device, stream_format.channels, portaudio::INT16, false,
        recording ? device.defaultLowInputLatency() : device.defaultLowOutputLatency(), nullptr);
    const portaudio::DirectionSpecificStreamParameters none =
        portaudio::DirectionSpecificStreamParameters::null();
    const portaudio::StreamParameters parameters(
        recording ? device_parameters : none, recording ? none : device_parameters,
        stream_format.sample_rate, stream_format.frames_per_buffer, paClipOff);
    const boost::unique_lock<boost::timed_mutex> turn = open_turn(wanted);
    m_stream.reset(new stream_type(parameters, &buffer_stream::on_block, this));
    // Told on the audio thread as it ends, also when PortAudio ends it on a device error: the
    // worker waiting for the end needs no timer.
    const PaError set =
        Pa_SetStreamFinishedCallback(m_stream->paStream(), &buffer_stream::on_ended);
    if (set != paNoError) {
        m_stream.reset();  // closes it, under the lock like every close
        throw portaudio::PaException(set);
    }
}

buffer_stream::~buffer_stream() {
    if (!m_stream) return;
    if (m_unclosable) {
        TIROV_LOG_ERROR(
            "the audio stream whose start failed cannot be closed safely: it stays open until the "
            "process ends");
        abandoned_streams& kept = abandoned();
        boost::lock_guard<boost::mutex> lock(kept.mutex);
        kept.streams.push_back(std::move(m_stream));
        return;
    }
    // Stopped and closed here so that a failure is logged, not thrown from the stream's
    // destructor.
    try {
        // Stopped first, without the lock (the close would abort it under the lock): this waits
        // for the audio thread to end.
        if (!m_stream->isStopped()) m_stream->abort();
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("stopping the audio stream failed: %1%") % e.what());
    }
    boost::lock_guard<boost::timed_mutex> lock(open_close_mutex());
    try {
        m_stream->close();
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("closing the audio stream failed: %1%") % e.what());
    }
    m_stream.reset();
}

void buffer_stream::start() {
    m_ended = false;
    try {
        m_stream->start();
    } catch (const portaudio::PaException& e) {
        // PortAudio's ALSA streams wait one second for their audio thread to start (on a busy
        // machine, or with a device slow to start, it takes longer). When the wait runs out,
        // PortAudio cancels and joins that thread itself, yet goes on answering that the stream
        // is not stopped; stopping or closing it, or PortAudio's own stop, which closes it, would
        // then cancel and join the same thread handle again, one that another thread of the
        // process may have taken over by then, and a close that fails that way frees nothing.
        // A stream that failed to start and still says it runs is left alone (one that was
        // running already is refused untouched).
        m_unclosable = e.paError() != paStreamIsNotStopped &&
                       Pa_IsStreamStopped(m_stream->paStream()) == 0;
        throw;
    }
}

bool buffer_stream::closable() const {
    return !m_unclosable;
}

bool buffer_stream::is_active() const {
    // PortAudio calls the finished callback just before it marks the stream inactive.
    if (m_ended) return false;
    try {
        return m_stream->isActive();
    } catch (const std::exception&) {
        return false;
    }
}

bool buffer_stream::failed() const {
    // The end first: a callback that completes the stream has noted it before PortAudio tells
    // the end.
    if (!m_ended) return false;
    return !m_completed;
}

bool buffer_stream::start_failed() const {
    // The end first, as in failed(): a callback that ran has noted it before.
    return failed() && !m_ran;
}

void buffer_stream::detach() {
    boost::lock_guard<boost::mutex> lock(m_callback_mutex);
    m_detached = true;
}

int buffer_stream::on_block(const void* input, void* output, unsigned long frames,
                            const PaStreamCallbackTimeInfo* time_info,
                            PaStreamCallbackFlags status_flags, void* self) {
    buffer_stream& s = *static_cast<buffer_stream*>(self);
    s.m_ran = true;
    // Taken for the block: detach() waits for it, and holds it only for an instant.
    boost::lock_guard<boost::mutex> lock(s.m_callback_mutex);
    if (s.m_detached) {
        // Silence on the first channel, the one the buffer plays into.
        if (output) {
            short* const block = static_cast<short* const*>(output)[0];
            std::fill(block, block + frames, short(0));
        }
        return paAbort;
    }
    const int result =
        s.m_which == record
            ? s.m_buffer->record_callback(input, output, frames, time_info, status_flags)
            : s.m_buffer->playback_callback(input, output, frames, time_info, status_flags);
    if (result != paContinue) s.m_completed = true;
    return result;
}

void buffer_stream::on_ended(void* self) {
    buffer_stream& s = *static_cast<buffer_stream*>(self);
    s.m_ended = true;
    if (s.m_ended_handler) s.m_ended_handler();
}

}  // namespace audio
}  // namespace tirov
