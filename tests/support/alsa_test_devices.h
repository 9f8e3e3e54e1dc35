#pragma once

#include <string>

#include "support/temp_dir.h"

namespace tirov_test {

// Real ALSA devices for real PortAudio on a machine without a sound card. In a temporary folder
// it writes the system's ALSA configuration without its hooks (so that no plug-in package's
// devices are loaded) and, unless asked for none, a device file:
//   tirov_capture   reads a raw 16-bit file, then delivers silence after its end;
//   tirov_playback  writes what is played to played_path(), as raw 16-bit samples;
//   default         the system's default device: captures from the one, plays to the other.
// It points ALSA_CONFIG_PATH at them: make it before PortAudio starts (Pa_Initialize,
// portaudio::System::initialize); ALSA reads its configuration when PortAudio starts.
class alsa_test_devices {
public:
    static const char* const capture_name;   // "tirov_capture"
    static const char* const playback_name;  // "tirov_playback"
    static const char* const default_name;   // "default"

    // The machine without input or output devices: the base configuration only.
    alsa_test_devices();
    // Both devices; capture reads `capture_file`.
    explicit alsa_test_devices(const std::string& capture_file);
    // Restores the previous ALSA_CONFIG_PATH.
    ~alsa_test_devices();
    alsa_test_devices(const alsa_test_devices&) = delete;
    alsa_test_devices& operator=(const alsa_test_devices&) = delete;

    const std::string& folder() const { return m_folder.path(); }
    // Where tirov_playback writes; empty without devices.
    const std::string& played_path() const { return m_played_path; }
    // The value given to ALSA_CONFIG_PATH.
    const std::string& config_path() const { return m_config_path; }

    // PortAudio's index of the device of that name, -1 when PortAudio lists none. PortAudio
    // must be running.
    static int device_index(const std::string& name);

private:
    void install(const std::string& capture_file);

    temp_dir m_folder;
    std::string m_played_path;
    std::string m_config_path;
    bool m_had_previous;
    std::string m_previous;
};

}  // namespace tirov_test
