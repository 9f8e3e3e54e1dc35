#pragma once

#include <boost/circular_buffer.hpp>
#include <boost/thread/mutex.hpp>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tirov {
namespace audio {

// The voice-activity detector's process-wide trainers: what one recording teaches the next.
// Each has its own mutex; no thread holds both. The detector updates the average on the audio
// thread for every block, so an update costs the same whatever the ring's size.

// Running mean of the last values, shared by every detector of the process.
template <typename T>
class average_training {
public:
    explicit average_training(std::size_t capacity) : values(capacity), value(0), m_sum(0) {}

    // Adds `v` (the oldest drops out when full) and returns the mean of the values held: their
    // sum, kept in 64 bits so that a large ring cannot overflow T, divided by their count with
    // truncation toward zero as T's own division would.
    // With a capacity of 0 nothing is held and the value stays as it was.
    T update(T v) {
        boost::mutex::scoped_lock lock(mutex);
        if (values.capacity() == 0) return value;
        if (values.full()) m_sum -= static_cast<std::int64_t>(values.front());
        values.push_back(v);
        m_sum += static_cast<std::int64_t>(v);
        value = static_cast<T>(m_sum / static_cast<std::int64_t>(values.size()));
        return value;
    }
    T get() const {
        boost::mutex::scoped_lock lock(mutex);
        return value;
    }

    boost::circular_buffer<T> values;
    T value;
    mutable boost::mutex mutex;

private:
    std::int64_t m_sum;  // of `values`
};

// A value handed from one detector to the next, shrunk by a factor on the way.
template <typename T>
class shrink_training {
public:
    explicit shrink_training(double shrink_factor) : shrink(shrink_factor), value(0) {}

    T get() const {
        boost::mutex::scoped_lock lock(mutex);
        return value;
    }
    // Stores `v` × shrink, truncated; a negative or non-finite product stores 0.
    void store_shrunk(T v) {
        boost::mutex::scoped_lock lock(mutex);
        const double shrunk = static_cast<double>(v) * shrink;
        if (!(shrunk >= 0))  // negative or NaN
            value = 0;
        else if (shrunk >= static_cast<double>(std::numeric_limits<T>::max()))
            value = std::numeric_limits<T>::max();
        else
            value = static_cast<T>(shrunk);
    }

    double shrink;
    T value;
    mutable boost::mutex mutex;
};

}  // namespace audio
}  // namespace tirov
