// tirov_demo_alsa_devices FOLDER SPEECH_FILE
// Writes into FOLDER the ALSA configuration of devices made of files (the default capture device
// reads SPEECH_FILE, then silence; the default playback device writes FOLDER/played.raw) and
// prints the ALSA_CONFIG_PATH that selects it, for the scripts that run pages on a machine
// without a sound card. Exits 1 with the reason on standard error when a file cannot be read or
// written.
#include <cstdlib>
#include <exception>
#include <iostream>

#include "alsa/alsa_file_devices.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tirov_demo_alsa_devices FOLDER SPEECH_FILE\n";
        return 2;
    }
    try {
        const tirov::platform::alsa_file_devices devices(argv[1], argv[2]);
        std::cout << std::getenv("ALSA_CONFIG_PATH") << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "tirov_demo_alsa_devices: " << e.what() << "\n";
        return 1;
    }
}
