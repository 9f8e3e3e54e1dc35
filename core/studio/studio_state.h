#pragma once

#include <atomic>
#include <boost/chrono/duration.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <cstddef>
#include <portaudiocpp/SampleDataFormat.hxx>
#include <string>
#include <vector>

#include "core/audio/audio_buffer.h"
#include "core/binary/binary.h"
#include "core/encoding/encoding_stopped.h"
#include "core/http_request/upload_task.h"
#include "core/studio/action_queue.h"
#include "core/studio/audio_system.h"

namespace tirov {
namespace audio {

// The parameters of streams and encodings.
struct stream_parameters {
    double sample_rate;
    unsigned long frames_per_buffer;
    unsigned long channels;
    portaudio::SampleDataFormat sample_format;
    bool interleaved;
};

// How long an action waits for each call into the audio library before it gives the call up
// (device_call) and fails. Opens get the longest: a device may take seconds to open, and an open
// also waits for every other open and close in the process (buffer_stream), so two opens of a
// device that takes five seconds must fit. PortAudio gives up on a start by itself after a
// second, when it can.
struct device_limits {
    boost::chrono::milliseconds open;
    boost::chrono::milliseconds start;
    boost::chrono::milliseconds close;
};

// What a studio shares with its workers: the numbered buffers, each with the queue of its
// actions, the stream parameters, the audio system, the upload task table and whether the
// studio is still there. Workers hold it by
// shared pointer, so none of it goes away under a worker when the studio is destroyed.
class studio_state {
public:
    typedef boost::shared_ptr<studio_state> ptr;

    // `buffer_count` new buffers (not limited by `max_buffer_count`).
    studio_state(const stream_parameters& parameters, unsigned long max_buffer_count,
                 unsigned long buffer_count);
    studio_state(const studio_state&) = delete;
    studio_state& operator=(const studio_state&) = delete;

    // The buffer at `index`, adding the buffers up to it when the list is shorter. Throws
    // PF::script_error "reach max_buffer_count limit" for an index at or past the limit.
    audio_buffer::ptr get_buffer(std::size_t index);
    // The buffer at `index` if the list holds one, else null; adds nothing.
    audio_buffer::ptr find_buffer(std::size_t index) const;
    // The queue of the actions on `buffer`, which lives with the buffer's place in the list. A
    // buffer the list does not hold (no longer, or never) gets a queue of its own.
    action_queue::ptr actions_of(const audio_buffer::ptr& buffer) const;
    unsigned long get_buffer_count() const;
    // Throws PF::script_error "reach max_buffer_count limit" for a count past the limit. A lower
    // count drops the buffers past it and ends their streams (see stop_dropped).
    void set_buffer_count(std::size_t count);
    unsigned long get_max_buffer_count() const;
    // Drops the buffers past the new limit, as a lower count does. Throws PF::script_error "at
    // least keep one buffer" for 0.
    void set_max_buffer_count(std::size_t count);

    // Copies taken under a lock: a worker never sees a half-written change.
    stream_parameters parameters() const;
    // Changes one parameter: set_parameter(&stream_parameters::channels, 2ul).
    template <typename T>
    void set_parameter(T stream_parameters::*field, const T& value) {
        boost::lock_guard<boost::mutex> lock(m_parameters_mutex);
        m_parameters.*field = value;
    }

    audio_system::ptr audio() const;
    void set_audio(const audio_system::ptr& audio);
    // default_device_limits unless a test set others.
    device_limits limits() const;
    void set_limits(const device_limits& limits);
    static const device_limits default_device_limits;

    // Buffers hold one channel: the recording keeps the stream's first channel.
    static constexpr unsigned long recorded_channels = 1;

    // The buffer's samples as encoded by the format's encoder at the current sample rate, as
    // one channel. Throws PF::script_error "wrong encoding type <name>" before the buffer is
    // touched, and passes on the encoder's errors; encoding_stopped once stopping() holds, or
    // the caller's own stop request `cancelled` (an upload's cancel), asked with it.
    binary::ptr encode_record(const audio_buffer::ptr& buffer, const std::string& format,
                              const stop_request& cancelled = stop_request()) const;

    const http::upload_task_table::ptr& tasks() const { return m_tasks; }

    // The studio is gone: running actions on its buffers are asked to stop, and no new one
    // starts. Waits for no device or worker: the browser's thread calls it.
    void close();
    bool closed() const { return m_closed; }
    // The work on this state is to end: the studio is gone or the module shuts down. Encodings,
    // file writes and uploads ask it between two blocks. Any thread.
    bool stopping() const;
    // stopping() as a stop request, which also answers true once `also` (when given: an
    // upload's cancel) does. The state must outlive it. Any thread.
    stop_request as_stop_request(const stop_request& also = stop_request()) const;

private:
    // A numbered buffer and the order of the actions on it.
    struct buffer_slot {
        audio_buffer::ptr buffer;
        action_queue::ptr actions;
    };

    void add_buffers(std::size_t count);  // m_buffers_mutex held
    // Keeps the first `count` buffers and gives the others back; m_buffers_mutex held.
    std::vector<buffer_slot> keep_buffers(std::size_t count);
    // The work on buffers no longer listed ends: a running recording or playback is asked to stop
    // as stop() asks it (its worker reports once, as for a stop), and an action still waiting for
    // its turn on one never starts a stream. Saves, loads and uploads hold their buffer and end as
    // they would have. Called without m_buffers_mutex.
    static void stop_dropped(const std::vector<buffer_slot>& dropped);

    mutable boost::mutex m_buffers_mutex;  // guards m_buffers and m_max_buffer_count
    std::vector<buffer_slot> m_buffers;
    unsigned long m_max_buffer_count;

    mutable boost::mutex m_parameters_mutex;  // guards m_parameters, m_audio and m_limits
    stream_parameters m_parameters;
    audio_system::ptr m_audio;
    device_limits m_limits;

    const http::upload_task_table::ptr m_tasks;
    std::atomic<bool> m_closed;
};

}  // namespace audio
}  // namespace tirov
