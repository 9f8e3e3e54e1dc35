#pragma once

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <functional>
#include <memory>
#include <portaudiocpp/Exception.hxx>
#include <utility>
#include <vector>

#include "core/studio/audio_system.h"
#include "core/studio/wake_signal.h"

namespace tirov_test {

// An audio system whose faults and stream ends the test decides: for the failures real devices
// cannot produce (a device that will not open, a stream that never ends).
class scripted_audio : public tirov::audio::audio_system {
public:
    typedef boost::shared_ptr<scripted_audio> ptr;

    enum stream_kind {
        ends_on_stop,  // a stop request ends it, as the buffer's callbacks do
        lingers,       // a stop request makes the buffer idle, the stream ends only when finished
        never_ends,    // no block ever arrives: only finish() ends it
    };

    // What the test sees of one opened stream.
    struct stream_state {
        tirov::audio::buffer_stream::direction which;
        int device;
        tirov::audio::buffer_stream::format format;
        stream_kind kind;
        std::atomic<bool> started{false};
        std::atomic<bool> closed{false};
        std::atomic<bool> detached{false};  // given up: its callbacks leave the buffer alone
        int note = 0;  // what on_open returned when the stream was opened

        // The stream ends by itself, as a stream whose callback completes it; like a real
        // stream it raises the wake signal, which the worker waiting for its end waits on.
        void finish() {
            m_finished = true;
            tirov::audio::wake_signal::raise();
        }
        // The device ends it, as PortAudio ends a stream on a device error (also a start that
        // failed on the audio thread, before any block, while the start itself has not
        // returned).
        void fail() {
            m_failed = true;
            finish();
        }
        bool finished() const { return m_finished; }
        bool failed() const { return m_failed; }

    private:
        std::atomic<bool> m_finished{false};
        std::atomic<bool> m_failed{false};
    };
    typedef std::shared_ptr<stream_state> state_ptr;

    // The choice every worker gets, or a throwing choice.
    std::function<std::pair<int, int>()> choose = [] { return std::make_pair(0, 0); };
    std::atomic<int> device{0};  // what device_index() answers
    std::atomic<bool> open_fails{false};
    std::atomic<bool> start_fails{false};
    std::atomic<stream_kind> next_kind{ends_on_stop};
    std::function<int()> on_open = [] { return 0; };  // called as each stream opens
    std::function<void()> on_start = [] {};           // called as each stream starts
    std::function<void()> on_close = [] {};           // called as each stream closes

    std::pair<int, int> choose_device() override { return choose(); }
    int device_index(int) override { return device; }

    std::unique_ptr<stream> open(const tirov::audio::audio_buffer::ptr& buffer,
                                 tirov::audio::buffer_stream::direction which, int device_index,
                                 const tirov::audio::buffer_stream::format& format,
                                 const std::function<bool()>&) override {
        if (open_fails) throw portaudio::PaException(paInvalidDevice);
        const state_ptr state = std::make_shared<stream_state>();
        state->which = which;
        state->device = device_index;
        state->format = format;
        state->kind = next_kind;
        state->note = on_open();
        {
            boost::lock_guard<boost::mutex> lock(m_mutex);
            m_streams.push_back(state);
        }
        return std::unique_ptr<stream>(
            new scripted_stream(buffer, state, start_fails, on_start, on_close));
    }

    std::vector<state_ptr> streams() const {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        return m_streams;
    }
    std::size_t stream_count() const { return streams().size(); }

private:
    class scripted_stream : public stream {
    public:
        scripted_stream(const tirov::audio::audio_buffer::ptr& buffer, const state_ptr& state,
                        bool start_fails, const std::function<void()>& on_start,
                        const std::function<void()>& on_close)
            : m_buffer(buffer),
              m_state(state),
              m_start_fails(start_fails),
              m_on_start(on_start),
              m_on_close(on_close) {}
        ~scripted_stream() override {
            m_on_close();
            m_state->closed = true;
        }

        void start() override {
            if (m_start_fails) throw portaudio::PaException(paDeviceUnavailable);
            m_on_start();
            m_state->started = true;
        }

        // Called by the worker with the buffer's mutex held, like the callbacks' own view.
        bool is_active() const override {
            if (m_state->finished()) return false;
            if (m_state->kind == never_ends || !m_buffer->stop_request) return true;
            m_buffer->status = tirov::audio::status_idle;  // what the callbacks do on a stop
            return m_state->kind == lingers;
        }
        bool failed() const override { return m_state->failed(); }
        // No block ever arrives here: a failure is one before the first block.
        bool start_failed() const override { return m_state->failed(); }
        void detach() override { m_state->detached = true; }

    private:
        tirov::audio::audio_buffer::ptr m_buffer;
        state_ptr m_state;
        bool m_start_fails;
        std::function<void()> m_on_start;
        std::function<void()> m_on_close;
    };

    mutable boost::mutex m_mutex;
    std::vector<state_ptr> m_streams;
};

}  // namespace tirov_test
