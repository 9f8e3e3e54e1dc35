#pragma once

#include <boost/chrono/system_clocks.hpp>
#include <exception>
#include <functional>
#include <memory>

#include "core/studio/audio_system.h"

namespace tirov {
namespace audio {

// One call into the audio library that an action waits for: opening, starting or closing its
// stream. A device may take as long as it likes to answer, or never answer (a start whose audio
// thread ended before it could say so, a device that hangs), and nothing cuts such a call short.
// So the call runs on a studio worker of its own (worker_registry), which the module's shut-down
// waits for like any worker, and the action waits for it only until its deadline or a stop; then
// it gives the call up (abandon()) and answers the page.
//
// The stream travels with the call: the call owns it while it runs and hands it back when it
// returns. A call given up keeps it, with what the call captured, and its thread ends the
// stream's life once the device returns (the stream's destructor stops and closes it as far as
// PortAudio lets it). Whoever gives a started stream up detaches it first
// (audio_system::stream::detach), so that it never touches the buffer again.
//
// The action's worker makes, waits for and gives up the call; the call's thread releases what a
// call given up holds.
class device_call {
public:
    typedef std::unique_ptr<audio_system::stream> stream_ptr;
    typedef boost::chrono::steady_clock::time_point time_point;
    // Whether the call is still wanted: false once it has been given up. Any thread.
    typedef std::function<bool()> still_wanted;
    // The call itself: works on the stream it is given (opens one into it, starts it, or closes
    // it by resetting it). It may throw. A call that waits before it reaches the device (an open
    // waiting for its turn) asks `wanted` meanwhile and ends there once it answers false.
    typedef std::function<void(stream_ptr&, const still_wanted& wanted)> work;

    // Begins `call` with `stream` on a worker of its own and returns. Throws
    // boost::thread_resource_error when no thread can be started; the stream then goes with the
    // exception, on the caller's thread.
    device_call(stream_ptr stream, work call);
    // Gives a call that has not returned up (abandon()). A stream handed back and not taken goes
    // here, on the caller's thread: take it.
    ~device_call();
    device_call(const device_call&) = delete;
    device_call& operator=(const device_call&) = delete;

    // Until the call has returned, `deadline` has passed, or `give_up`, when given, answers true
    // (asked at once and at every raise of the wake signal, which the call's return raises too);
    // whether it has returned.
    bool wait(time_point deadline,
              const std::function<bool()>& give_up = std::function<bool()>()) const;
    bool returned() const;
    // Gives the call up: its thread keeps the stream and ends it when the call returns. False
    // when the call has returned meanwhile: take() then has the stream, as after a wait.
    bool abandon();

    // Once the call has returned and was not given up: the stream it handed back (none after an
    // open that failed or a close), and what the call threw (null when it returned normally).
    stream_ptr take();
    std::exception_ptr error() const;

private:
    struct shared;
    std::shared_ptr<shared> m_shared;  // with the call's thread
};

}  // namespace audio
}  // namespace tirov
