/*
 * Sets up ALSA file devices in a temporary folder and looks devices up in PortAudio's list. Both
 * constructors pass on the folder's path, so the folder member has to be made before the devices.
 */
#include "support/alsa_test_devices.h"

#include <portaudio.h>

#include <stdexcept>

namespace tirov_test {

using tirov::platform::alsa_file_devices;

const char* const alsa_test_devices::capture_name = alsa_file_devices::capture_name;
const char* const alsa_test_devices::playback_name = alsa_file_devices::playback_name;
const char* const alsa_test_devices::default_name = alsa_file_devices::default_name;

alsa_test_devices::alsa_test_devices()
    : m_devices(new alsa_file_devices(m_folder.path(), std::string())) {}

alsa_test_devices::alsa_test_devices(const std::string& capture_file,
                                     const std::string& open_signal,
                                     const alsa_file_devices::capture_slave& slave) {
    // An empty file name is how the other constructor asks for no devices, so here it is refused.
    if (capture_file.empty()) throw std::invalid_argument("alsa_test_devices: no capture file");
    m_devices.reset(new alsa_file_devices(m_folder.path(), capture_file, open_signal, slave));
}

int alsa_test_devices::device_index(const std::string& name) {
    const PaDeviceIndex count = Pa_GetDeviceCount();
    // A negative count, PortAudio's error code, skips the loop, and the answer is -1 as for an
    // unknown name.
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && info->name && name == info->name) return i;
    }
    return -1;
}

}  // namespace tirov_test
