// The main job: the audio studio driven from a program as a page drives it through the plug-in.
// See studio_demo.h for the road, and demo_options.cpp for the command line.
#include <exception>
#include <iostream>

#include "PluginAuto/log4cplus/Log.h"
#include "demo/demo_options.h"
#include "demo/studio_demo.h"

int main(int argc, char** argv) {
    tirov_demo::demo_options options;
    try {
        options = tirov_demo::demo_options::parse(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "tirov_demo: " << e.what() << "\n\n" << tirov_demo::demo_options::usage();
        return 2;
    }
    if (options.help) {
        std::cout << tirov_demo::demo_options::usage();
        return 0;
    }

    int status = 0;
    try {
        tirov_demo::studio_demo(options, std::cout).run();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "tirov_demo: " << e.what() << std::endl;
        status = 1;
    }
    PF::Log::stopLogging();
    return status;
}
