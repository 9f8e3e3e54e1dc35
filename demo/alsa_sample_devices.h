#pragma once

#include <string>

namespace tirov_demo {

// A machine without a sound card gets ALSA devices made of files: the default capture device
// reads a raw 16-bit sample file (then delivers silence), the default playback device writes
// what it plays to a raw 16-bit file. The constructor writes the ALSA configuration into a
// folder and points ALSA_CONFIG_PATH at it, so it must run before PortAudio starts; the
// destructor restores the variable.
class alsa_sample_devices {
public:
    // Whether the machine has an ALSA capture device node (/dev/snd/pcmC*D*c).
    static bool sound_card_present();

    alsa_sample_devices(const std::string& folder, const std::string& capture_file);
    ~alsa_sample_devices();
    alsa_sample_devices(const alsa_sample_devices&) = delete;
    alsa_sample_devices& operator=(const alsa_sample_devices&) = delete;

    const std::string& played_path() const { return m_played_path; }

private:
    std::string m_played_path;
    bool m_had_previous;
    std::string m_previous;
};

}  // namespace tirov_demo
