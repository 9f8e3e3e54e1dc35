#include "core/studio/studio_state.h"

#include <algorithm>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include "ScriptingCore/script_error.h"
#include "core/encoding/encoding_factory.h"
#include "core/studio/portaudio_system.h"
#include "core/studio/wake_signal.h"
#include "core/studio/worker_registry.h"
#include "core/util/log.h"

namespace tirov {
namespace audio {

const device_limits studio_state::default_device_limits = {
    boost::chrono::seconds(20), boost::chrono::seconds(4), boost::chrono::seconds(4)};

studio_state::studio_state(const stream_parameters& parameters, unsigned long max_buffer_count,
                           unsigned long buffer_count)
    : m_max_buffer_count(max_buffer_count),
      m_parameters(parameters),
      m_audio(boost::make_shared<portaudio_system>()),
      m_limits(default_device_limits),
      m_tasks(boost::make_shared<http::upload_task_table>()),
      m_closed(false) {
    boost::lock_guard<boost::mutex> lock(m_buffers_mutex);
    add_buffers(buffer_count);
}

void studio_state::add_buffers(std::size_t count) {
    m_buffers.reserve(m_buffers.size() + count);
    for (std::size_t i = 0; i < count; ++i)
        m_buffers.push_back(
            buffer_slot{boost::make_shared<audio_buffer>(), boost::make_shared<action_queue>()});
}

audio_buffer::ptr studio_state::get_buffer(std::size_t index) {
    boost::lock_guard<boost::mutex> lock(m_buffers_mutex);
    const std::size_t count = m_buffers.size();
    if (index < count) return m_buffers[index].buffer;
    const std::size_t lacked = index + 1 - count;
    TIROV_LOG_INFO(boost::format("add more %1% lacked buffers(%2% -> %3%)") % lacked % count %
                   (index + 1));
    if (index >= m_max_buffer_count) throw PF::script_error("reach max_buffer_count limit");
    add_buffers(lacked);
    return m_buffers.back().buffer;
}

audio_buffer::ptr studio_state::find_buffer(std::size_t index) const {
    boost::lock_guard<boost::mutex> lock(m_buffers_mutex);
    return index < m_buffers.size() ? m_buffers[index].buffer : audio_buffer::ptr();
}

action_queue::ptr studio_state::actions_of(const audio_buffer::ptr& buffer) const {
    {
        boost::lock_guard<boost::mutex> lock(m_buffers_mutex);
        for (const buffer_slot& slot : m_buffers)
            if (slot.buffer == buffer) return slot.actions;
    }
    return boost::make_shared<action_queue>();
}

unsigned long studio_state::get_buffer_count() const {
    boost::lock_guard<boost::mutex> lock(m_buffers_mutex);
    return static_cast<unsigned long>(m_buffers.size());
}

std::vector<studio_state::buffer_slot> studio_state::keep_buffers(std::size_t count) {
    std::vector<buffer_slot> dropped;
    if (count >= m_buffers.size()) return dropped;
    dropped.assign(m_buffers.begin() + count, m_buffers.end());
    m_buffers.resize(count);  // a worker on a dropped buffer keeps it and its queue alive
    return dropped;
}

void studio_state::stop_dropped(const std::vector<buffer_slot>& dropped) {
    for (const buffer_slot& slot : dropped) {
        // Marked first: a worker checks the mark under the buffer's mutex before it starts a
        // stream, so either it sees the mark or its stream runs when the stop is asked below.
        slot.actions->drop();
        boost::lock_guard<boost::mutex> lock(slot.buffer->mutex);
        if (slot.buffer->status != status_idle) {
            TIROV_LOG_INFO(boost::format("stop dropped buffer %1%, status %2%") %
                           slot.buffer.get() % slot.buffer->status);
            slot.buffer->stop_request = true;
        }
    }
    wake_signal::raise();
}

void studio_state::set_buffer_count(std::size_t count) {
    std::vector<buffer_slot> dropped;
    {
        boost::lock_guard<boost::mutex> lock(m_buffers_mutex);
        if (count > m_max_buffer_count) throw PF::script_error("reach max_buffer_count limit");
        TIROV_LOG_INFO(boost::format("resize audio buffers from %1% to %2%") % m_buffers.size() %
                       count);
        if (count > m_buffers.size())
            add_buffers(count - m_buffers.size());
        else
            dropped = keep_buffers(count);
    }
    stop_dropped(dropped);
}

unsigned long studio_state::get_max_buffer_count() const {
    boost::lock_guard<boost::mutex> lock(m_buffers_mutex);
    return m_max_buffer_count;
}

void studio_state::set_max_buffer_count(std::size_t count) {
    if (count == 0) throw PF::script_error("at least keep one buffer");
    std::vector<buffer_slot> dropped;
    {
        boost::lock_guard<boost::mutex> lock(m_buffers_mutex);
        if (m_buffers.size() > count) {
            TIROV_LOG_INFO(boost::format("remove buffers from %1% to max_buffer_count %2%") %
                           m_buffers.size() % count);
            dropped = keep_buffers(count);
        }
        m_max_buffer_count = static_cast<unsigned long>(count);
    }
    stop_dropped(dropped);
}

stream_parameters studio_state::parameters() const {
    boost::lock_guard<boost::mutex> lock(m_parameters_mutex);
    return m_parameters;
}

audio_system::ptr studio_state::audio() const {
    boost::lock_guard<boost::mutex> lock(m_parameters_mutex);
    return m_audio;
}

void studio_state::set_audio(const audio_system::ptr& audio) {
    boost::lock_guard<boost::mutex> lock(m_parameters_mutex);
    m_audio = audio;
}

device_limits studio_state::limits() const {
    boost::lock_guard<boost::mutex> lock(m_parameters_mutex);
    return m_limits;
}

void studio_state::set_limits(const device_limits& limits) {
    boost::lock_guard<boost::mutex> lock(m_parameters_mutex);
    m_limits = limits;
}

binary::ptr studio_state::encode_record(const audio_buffer::ptr& buffer, const std::string& format,
                                        const stop_request& cancelled) const {
    // A buffer holds the samples of one channel, whatever the streams carry: the encoding says
    // so, so that its header and duration tell the truth.
    const stream_parameters p = parameters();
    const encoding::ptr encoder = encoding_factory::instance.get_encoding(
        format, p.sample_rate, p.sample_format, recorded_channels, false);
    const stop_request stop = as_stop_request(cancelled);
    encoder->stop_when(stop);
    const binary::ptr result = boost::make_shared<binary>();
    std::vector<short> samples;
    {
        boost::lock_guard<boost::mutex> lock(buffer->mutex);
        // A long recording takes a noticeable time to copy: in pieces, with the stop request
        // asked before each.
        const std::vector<short>& recorded = buffer->samples;
        const std::size_t piece = 1 << 20;
        samples.reserve(recorded.size());
        for (std::size_t at = 0; at < recorded.size(); at += piece) {
            check_stop(stop);
            samples.insert(samples.end(), recorded.begin() + at,
                           recorded.begin() + std::min(recorded.size(), at + piece));
        }
    }
    TIROV_LOG_DEBUG(boost::format("got %1% samples") % samples.size());
    encoder->encode(*result, samples);
    TIROV_LOG_DEBUG(boost::format("encoded to binary %1%") % result->size());
    return result;
}

void studio_state::close() {
    m_closed = true;
    std::vector<audio_buffer::ptr> buffers;
    {
        boost::lock_guard<boost::mutex> lock(m_buffers_mutex);
        for (const buffer_slot& slot : m_buffers) buffers.push_back(slot.buffer);
    }
    // Each running action is asked to stop as stop() asks it, at once, as its worker would on
    // seeing m_closed. Under the buffer's mutex, like a stop and a drop: a worker
    // that begins an action clears the stop request and marks the action running under it, so
    // the request is never cleared after it was made. Taken plainly, as the other calls of the
    // browser's thread take it: it is held only for work on samples in memory (a block, a copy,
    // a trim) and for changes of status, never across a device's open, start or close.
    for (const audio_buffer::ptr& buffer : buffers) {
        boost::lock_guard<boost::mutex> lock(buffer->mutex);
        if (buffer->status != status_idle) buffer->stop_request = true;
    }
    wake_signal::raise();  // what its workers wait for gives way to the close
}

bool studio_state::stopping() const {
    return m_closed || worker_registry::shutting_down();
}

stop_request studio_state::as_stop_request(const stop_request& also) const {
    return [this, also] { return stopping() || (also && also()); };
}

}  // namespace audio
}  // namespace tirov
