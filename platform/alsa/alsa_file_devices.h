#pragma once

#include <string>

namespace tirov {
namespace platform {

// Audio without a sound card: ALSA devices made of files, which real PortAudio lists and opens
// like any other device.
//   tirov_capture   reads a raw 16-bit file, then delivers silence after its end (a pipe
//                   that nobody writes to makes it block);
//   tirov_playback  writes what is played to played_path(), as raw 16-bit samples;
//   default         the system's default device: captures from the one, plays to the other.
// The configuration is the system's without its plug-in hooks (so that no plug-in package's
// devices, JACK or Pulse, are opened while PortAudio lists the devices), plus these devices.
// The constructor points ALSA_CONFIG_PATH at it, so it must run before PortAudio starts (ALSA
// reads its configuration then); the destructor restores the variable.
class alsa_file_devices {
public:
    static const char* const capture_name;   // "tirov_capture"
    static const char* const playback_name;  // "tirov_playback"
    static const char* const default_name;   // "default"

    // Whether the machine has an ALSA capture device node (/dev/snd/pcmC*D*c).
    static bool sound_card_present();

    // An ALSA PCM plug-in library of the caller's (an external plug-in) that tirov_capture reads
    // through, in place of the null device: `library` is its absolute path, `type` its PCM type
    // (the library defines _snd_pcm_<type>_open), `fields` further fields of its definition in
    // ALSA's syntax ("fail_after 2048"). None while `type` is empty.
    struct capture_slave {
        std::string library;
        std::string type;
        std::string fields;
    };

    // Writes the configuration files into `folder`. Without a capture file the machine has no
    // devices at all. With `open_signal`, a regular file, tirov_capture opens that file (through
    // a slave of its own, which PortAudio does not list) just before it opens `capture_file`:
    // a test that watches it sees each open of the capture device begin, also one that then
    // blocks on a pipe. With `slave`, tirov_capture reads through that plug-in. Throws
    // std::runtime_error when a file cannot be read or written.
    alsa_file_devices(const std::string& folder, const std::string& capture_file,
                      const std::string& open_signal = std::string(),
                      const capture_slave& slave = capture_slave());
    ~alsa_file_devices();
    alsa_file_devices(const alsa_file_devices&) = delete;
    alsa_file_devices& operator=(const alsa_file_devices&) = delete;

    // Where tirov_playback writes; empty without devices.
    const std::string& played_path() const { return m_played_path; }

private:
    std::string m_played_path;
    bool m_had_previous;
    std::string m_previous;
};

}  // namespace platform
}  // namespace tirov
