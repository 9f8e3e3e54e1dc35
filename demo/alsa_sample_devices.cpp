/*
 * Builds file-backed ALSA devices out of two configuration files written into the caller's folder,
 * then selects them through ALSA_CONFIG_PATH. The first file is the system configuration without
 * its hooks, the second defines the devices. The variable is changed last, so a constructor that
 * throws leaves the environment as it was. The destructor puts the variable back but leaves the
 * written files in place.
 */
#include "demo/alsa_sample_devices.h"

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tirov_demo {

namespace {

const char* const system_config = "/usr/share/alsa/alsa.conf";

// The system configuration without its first "@hooks [ ... ]" block: the hooks load every
// plug-in package's devices (JACK, Pulse...), which a machine without a sound card cannot use
// and which PortAudio would open while it lists the devices.
std::string base_config() {
    std::ifstream in(system_config);
    if (!in) throw std::runtime_error(std::string("cannot read ") + system_config);
    std::ostringstream out;
    std::string line;
    // Only one block is dropped: from a line starting with "@hooks [" to the next line starting
    // with "]", both included. Once the state is "after", any later hooks block is copied like
    // other text.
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
    return out.str();
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // A quote or backslash in a path would otherwise end or alter the configuration string:
        // a"b is written as "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing brings out errors still held back by buffering; a failed open is caught here too,
    // since the stream stays failed.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

bool alsa_sample_devices::sound_card_present() {
    boost::system::error_code error;
    // A missing or unreadable /dev/snd sets the error code instead of throwing, and so counts as
    // no card.
    for (boost::filesystem::directory_iterator it("/dev/snd", error), end; !error && it != end;
         it.increment(error)) {
        // The last letter tells the direction: pcmC0D0c is a capture node and matches, pcmC0D0p is
        // for playback and does not.
        const std::string name = it->path().filename().string();
        if (name.compare(0, 4, "pcmC") == 0 && name.back() == 'c') return true;
    }
    return false;
}

alsa_sample_devices::alsa_sample_devices(const std::string& folder,
                                         const std::string& capture_file) {
    if (!boost::filesystem::is_regular_file(capture_file))
        throw std::runtime_error("no speech sample at " + capture_file);
    const std::string base = folder + "/alsa.conf";
    write_file(base, base_config());

    m_played_path = folder + "/played.raw";
    std::ostringstream devices;
    devices << "pcm.tirov_capture {\n"
            << "    type file\n"
            << "    slave.pcm \"null\"\n"
            << "    file \"/dev/null\"\n"
            << "    infile " << quoted(capture_file) << "\n"
            << "    format \"raw\"\n"
            << "}\n"
            << "pcm.tirov_playback {\n"
            << "    type file\n"
            << "    slave.pcm \"null\"\n"
            << "    file " << quoted(m_played_path) << "\n"
            << "    format \"raw\"\n"
            << "}\n"
            // The default device, as on a desktop: the studio's device choice takes it first.
            << "pcm.!default {\n"
            << "    type asym\n"
            << "    capture.pcm \"tirov_capture\"\n"
            << "    playback.pcm \"tirov_playback\"\n"
            << "}\n";
    const std::string device_file = folder + "/alsa-devices.conf";
    write_file(device_file, devices.str());

    // The old value is copied before setenv, which may invalidate the pointer. The flag keeps a
    // variable that was set but empty apart from one that was not set.
    const char* previous = std::getenv("ALSA_CONFIG_PATH");
    m_had_previous = previous != nullptr;
    if (previous) m_previous = previous;
    // The base comes first, so that "pcm.!default" in the second file replaces the default it
    // defines.
    setenv("ALSA_CONFIG_PATH", (base + ":" + device_file).c_str(), 1);
}

alsa_sample_devices::~alsa_sample_devices() {
    if (m_had_previous)
        setenv("ALSA_CONFIG_PATH", m_previous.c_str(), 1);
    else
        unsetenv("ALSA_CONFIG_PATH");
}

}  // namespace tirov_demo
