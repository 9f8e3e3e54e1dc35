#include "core/studio/device_call.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <utility>

#include "core/studio/wake_signal.h"
#include "core/studio/worker_registry.h"

namespace tirov {
namespace audio {

// What the caller and the call's thread share. The call works on `stream` without the lock: the
// caller touches it only once `returned` is set, and never after `abandoned`.
struct device_call::shared {
    boost::mutex mutex;  // guards the three below
    bool returned = false;
    bool abandoned = false;
    std::exception_ptr error;
    stream_ptr stream;
};

device_call::device_call(stream_ptr stream, work call) : m_shared(std::make_shared<shared>()) {
    m_shared->stream = std::move(stream);
    const std::shared_ptr<shared> s = m_shared;
    worker_registry::launch([s, call = std::move(call)]() mutable {
        const still_wanted wanted = [&s] {
            boost::lock_guard<boost::mutex> lock(s->mutex);
            return !s->abandoned;
        };
        std::exception_ptr error;
        try {
            call(s->stream, wanted);
        } catch (...) {
            error = std::current_exception();
        }
        // What the call captured goes before its return is told: a caller that takes the stream
        // back is then its only owner.
        call = work();
        stream_ptr given_up;
        {
            boost::lock_guard<boost::mutex> lock(s->mutex);
            s->returned = true;
            s->error = error;
            if (s->abandoned) given_up = std::move(s->stream);
        }
        wake_signal::raise();
        // A stream given up ends here, on the call's own thread, however long that takes.
        given_up.reset();
    });
}

device_call::~device_call() {
    abandon();
}

bool device_call::wait(time_point deadline, const std::function<bool()>& give_up) const {
    wake_signal::wait_until(deadline,
                            [this, &give_up] { return returned() || (give_up && give_up()); });
    return returned();
}

bool device_call::returned() const {
    boost::lock_guard<boost::mutex> lock(m_shared->mutex);
    return m_shared->returned;
}

bool device_call::abandon() {
    boost::lock_guard<boost::mutex> lock(m_shared->mutex);
    if (m_shared->returned) return false;
    m_shared->abandoned = true;
    return true;
}

device_call::stream_ptr device_call::take() {
    boost::lock_guard<boost::mutex> lock(m_shared->mutex);
    if (!m_shared->returned || m_shared->abandoned) return stream_ptr();
    return std::move(m_shared->stream);
}

std::exception_ptr device_call::error() const {
    boost::lock_guard<boost::mutex> lock(m_shared->mutex);
    return m_shared->returned ? m_shared->error : std::exception_ptr();
}

}  // namespace audio
}  // namespace tirov
