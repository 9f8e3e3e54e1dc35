#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "core/studio/audio_system.h"
#include "core/studio/device_chooser.h"

namespace tirov {
namespace audio {

// The audio system of the running plug-in: PortAudio, through portaudiocpp. The one place that
// starts, stops and lists PortAudio (streams themselves are buffer_stream's). Any thread may
// call. Starting and stopping are serialised with each other and with the bookkeeping of the
// streams; the lists and the running check answer without waiting for a device, from the list
// taken when PortAudio started, so the browser's thread may ask.
class portaudio_system : public audio_system {
public:
    // Start and stop PortAudio, balanced (each start needs its stop). start() throws
    // portaudio::PaException when PortAudio cannot start; it lists the devices, opening each,
    // so it waits for a device that is slow to open: the module starts it on a worker
    // (audio_start). stop() leaves PortAudio running while a stream opened here is being opened
    // or still open (a worker the shut-down gave up on closes it later): stopping would free the
    // stream under the worker. Neither waits for a stream.
    static void start();
    static void stop();
    static bool running();
    // Streams being opened or open through open(), not yet closed.
    static int stream_count();

    // The devices in PortAudio's order, as listed when it started (PortAudio lists them only
    // then); empty while PortAudio is not running, also while its start is under way.
    static std::vector<device_info> devices();
    // Logs the count of the devices, then the list of them, at info level.
    static void log_devices();

    // The configured choice (device_chooser) among devices(); (-1, -1) while PortAudio is not
    // running. Throws boost::regex_error for a bad black-list pattern, also before the devices
    // are listed.
    std::pair<int, int> choose_device() override;
    // -1 for an index PortAudio does not list.
    int device_index(int index) override;
    // On a worker: may wait as long as the device takes to open. The stream counts as open from
    // before PortAudio opens it; throws paNotInitialized while PortAudio is not running. The
    // stream raises the wake signal on the audio thread as it ends.
    std::unique_ptr<stream> open(const audio_buffer::ptr& buffer, buffer_stream::direction which,
                                 int device, const buffer_stream::format& format,
                                 const std::function<bool()>& wanted) override;
};

}  // namespace audio
}  // namespace tirov
