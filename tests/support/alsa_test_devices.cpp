#include "support/alsa_test_devices.h"

#include <portaudio.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/test_files.h"

namespace tirov_test {

namespace {

const char* const system_config = "/usr/share/alsa/alsa.conf";

// The system configuration without its first "@hooks [ ... ]" block, which would load every
// plug-in package's configuration (JACK, Pulse...): PortAudio would open those devices while it
// enumerates, and they leave leaks behind that no suppression can name.
std::string base_config() {
    std::istringstream in(read_file(system_config));
    std::ostringstream out;
    std::string line;
    enum { before, inside, after } state = before;
    while (std::getline(in, line)) {
        if (state == before && line.compare(0, 8, "@hooks [") == 0) {
            state = inside;
            continue;
        }
        if (state == inside) {
            if (line.compare(0, 1, "]") == 0) state = after;
            continue;
        }
        out << line << '\n';
    }
    if (state == before)
        throw std::runtime_error(std::string("no @hooks block in ") + system_config);
    return out.str();
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

const char* const alsa_test_devices::capture_name = "tirov_capture";
const char* const alsa_test_devices::playback_name = "tirov_playback";
const char* const alsa_test_devices::default_name = "default";

alsa_test_devices::alsa_test_devices() {
    install(std::string());
}

alsa_test_devices::alsa_test_devices(const std::string& capture_file) {
    if (capture_file.empty()) throw std::invalid_argument("alsa_test_devices: no capture file");
    install(capture_file);
}

void alsa_test_devices::install(const std::string& capture_file) {
    const std::string base = m_folder.file("alsa.conf");
    write_file(base, base_config());
    m_config_path = base;
    if (!capture_file.empty()) {
        m_played_path = m_folder.file("played.raw");
        std::ostringstream devices;
        devices << "pcm." << capture_name << " {\n"
                << "    type file\n"
                << "    slave.pcm \"null\"\n"
                << "    file \"/dev/null\"\n"
                << "    infile " << quoted(capture_file) << "\n"
                << "    format \"raw\"\n"
                << "}\n"
                << "pcm." << playback_name << " {\n"
                << "    type file\n"
                << "    slave.pcm \"null\"\n"
                << "    file " << quoted(m_played_path) << "\n"
                << "    format \"raw\"\n"
                << "}\n"
                // The machine's default device, as on a desktop: capture from the one, play to
                // the other. The device choice takes the system's defaults first.
                << "pcm.!default {\n"
                << "    type asym\n"
                << "    capture.pcm \"" << capture_name << "\"\n"
                << "    playback.pcm \"" << playback_name << "\"\n"
                << "}\n";
        const std::string device_file = m_folder.file("devices.conf");
        write_file(device_file, devices.str());
        m_config_path += ":" + device_file;
    }
    const char* previous = std::getenv("ALSA_CONFIG_PATH");
    m_had_previous = previous != nullptr;
    if (previous) m_previous = previous;
    setenv("ALSA_CONFIG_PATH", m_config_path.c_str(), 1);
}

alsa_test_devices::~alsa_test_devices() {
    if (m_had_previous)
        setenv("ALSA_CONFIG_PATH", m_previous.c_str(), 1);
    else
        unsetenv("ALSA_CONFIG_PATH");
}

int alsa_test_devices::device_index(const std::string& name) {
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && info->name && name == info->name) return i;
    }
    return -1;
}

}  // namespace tirov_test
