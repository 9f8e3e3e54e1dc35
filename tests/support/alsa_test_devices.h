#pragma once

#include <memory>
#include <string>

#include "alsa/alsa_file_devices.h"
#include "support/temp_dir.h"

namespace tirov_test {

// Real ALSA devices for real PortAudio on a machine without a sound card (see
// tirov::platform::alsa_file_devices), in a temporary folder of their own. Make them before
// PortAudio starts (Pa_Initialize, portaudio::System::initialize): ALSA reads its
// configuration then.
class alsa_test_devices {
public:
    static const char* const capture_name;   // "tirov_capture"
    static const char* const playback_name;  // "tirov_playback"
    static const char* const default_name;   // "default"

    // The machine without input or output devices: the base configuration only.
    alsa_test_devices();
    // The devices; capture reads `capture_file`, after opening `open_signal` when one is given,
    // through `slave` when one is given (tirov::platform::alsa_file_devices; failing_capture.h).
    explicit alsa_test_devices(const std::string& capture_file,
                               const std::string& open_signal = std::string(),
                               const tirov::platform::alsa_file_devices::capture_slave& slave = {});
    alsa_test_devices(const alsa_test_devices&) = delete;
    alsa_test_devices& operator=(const alsa_test_devices&) = delete;

    // Where tirov_playback writes; empty without devices.
    const std::string& played_path() const { return m_devices->played_path(); }

    // PortAudio's index of the device of that name, -1 when PortAudio lists none. PortAudio
    // must be running.
    static int device_index(const std::string& name);

private:
    temp_dir m_folder;  // outlives the devices' configuration
    std::unique_ptr<tirov::platform::alsa_file_devices> m_devices;
};

}  // namespace tirov_test
