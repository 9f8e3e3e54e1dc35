#include "alsa/alsa_file_devices.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tirov {
namespace platform {

namespace {

const char* const system_config = "/usr/share/alsa/alsa.conf";

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) throw std::runtime_error("cannot read " + path);
    return text.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The system configuration without its first "@hooks [ ... ]" block, which would load every
// plug-in package's configuration: PortAudio would open those devices while it enumerates, and
// they leave leaks behind that no suppression can name.
std::string base_config() {
    std::istringstream in(read_text(system_config));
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

// The body of a device that writes what is played to `out` and, given an input file, captures
// from it. Its slave is the null device, or `slave` (a body of its own), which ALSA opens first.
std::string file_body(const std::string& out, const std::string& in, const std::string& slave) {
    std::ostringstream body;
    body << "{\n"
         << "    type file\n"
         << "    slave.pcm " << (slave.empty() ? std::string("\"null\"") : slave) << "\n"
         << "    file " << quoted(out) << "\n";
    if (!in.empty()) body << "    infile " << quoted(in) << "\n";
    body << "    format \"raw\"\n"
         << "}";
    return body.str();
}

std::string file_device(const char* name, const std::string& out, const std::string& in,
                        const std::string& slave = std::string()) {
    return std::string("pcm.") + name + " " + file_body(out, in, slave) + "\n";
}

}  // namespace

const char* const alsa_file_devices::capture_name = "tirov_capture";
const char* const alsa_file_devices::playback_name = "tirov_playback";
const char* const alsa_file_devices::default_name = "default";

bool alsa_file_devices::sound_card_present() {
    DIR* folder = opendir("/dev/snd");
    if (!folder) return false;
    bool found = false;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.compare(0, 4, "pcmC") == 0 && name.back() == 'c') found = true;
    }
    closedir(folder);
    return found;
}

alsa_file_devices::alsa_file_devices(const std::string& folder, const std::string& capture_file,
                                     const std::string& open_signal, const capture_slave& slave) {
    const std::string base = folder + "/alsa.conf";
    write_text(base, base_config());
    std::string config_path = base;
    if (!capture_file.empty()) {
        // Fails here, not silently inside ALSA. Not opened: the file may be a pipe, whose open
        // waits for a writer.
        if (access(capture_file.c_str(), R_OK) != 0)
            throw std::runtime_error("cannot read " + capture_file);
        m_played_path = folder + "/played.raw";
        // Defined inside the capture device, its slaves are no devices of PortAudio's list.
        std::string innermost;  // empty: the null device
        std::string plugin_type;
        if (!slave.type.empty()) {
            innermost = "{ type " + slave.type + " " + slave.fields + " }";
            plugin_type = "pcm_type." + slave.type + " { lib " + quoted(slave.library) + " }\n";
        }
        const std::string slave_body =
            open_signal.empty() ? innermost : file_body("/dev/null", open_signal, innermost);
        const std::string devices =
            plugin_type + file_device(capture_name, "/dev/null", capture_file, slave_body) +
            file_device(playback_name, m_played_path, std::string()) +
            // The machine's default device, as on a desktop: the device choice takes it first.
            "pcm.!default {\n    type asym\n    capture.pcm \"" + capture_name +
            "\"\n    playback.pcm \"" + playback_name + "\"\n}\n";
        const std::string device_file = folder + "/alsa-devices.conf";
        write_text(device_file, devices);
        config_path += ":" + device_file;
    }
    const char* previous = std::getenv("ALSA_CONFIG_PATH");
    m_had_previous = previous != nullptr;
    if (previous) m_previous = previous;
    setenv("ALSA_CONFIG_PATH", config_path.c_str(), 1);
}

alsa_file_devices::~alsa_file_devices() {
    if (m_had_previous)
        setenv("ALSA_CONFIG_PATH", m_previous.c_str(), 1);
    else
        unsetenv("ALSA_CONFIG_PATH");
}

}  // namespace platform
}  // namespace tirov
