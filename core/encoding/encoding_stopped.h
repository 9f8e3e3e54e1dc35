#pragma once

#include <exception>
#include <functional>

namespace tirov {

// A stop request that a long encoding asks between two blocks of samples; empty: never. It may
// be asked on the encoding's thread only, and must not throw.
typedef std::function<bool()> stop_request;

// What an encoder throws when it finds its stop request set: the encoding was abandoned, and
// what it had appended to its output is incomplete.
class encoding_stopped : public std::exception {
public:
    const char* what() const noexcept override { return "encoding stopped"; }
};

// Throws encoding_stopped when the request is set.
inline void check_stop(const stop_request& stop) {
    if (stop && stop()) throw encoding_stopped();
}

}  // namespace tirov
