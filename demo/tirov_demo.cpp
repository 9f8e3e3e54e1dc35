// Starts the plug-in's foundations as the module does: configuration, logging, path templates.
#include <iostream>

#include "PluginAuto/log4cplus/Log.h"
#include "core/settings/settings.h"
#include "core/util/log.h"
#include "core/util/path_util.h"

int main() {
    try {
        tirov::settings& store = tirov::settings::instance();
        PF::Log::initLogging();
        TIROV_LOG_INFO(boost::format("configuration read from %1%") %
                       tirov::util::dynlib_dirpath());

        std::cout << "--- configuration ---\n" << store.dump();
        std::cout << "--- path templates ---\n";
        for (const char* t : {"@{dlldir}", "@{appdata}", "@{desktop}", "@{random-uuid}"})
            std::cout << t << " = " << tirov::util::path_interpolate(t) << "\n";
        std::cout << "log file = " << store.get_log_file() << "\n";
        std::cout << "AUDIO_NO_INPUT_DEVICE = " << store.i18n("AUDIO_NO_INPUT_DEVICE") << "\n";

        PF::Log::stopLogging();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "tirov_demo: " << e.what() << "\n";
        return 1;
    }
}
