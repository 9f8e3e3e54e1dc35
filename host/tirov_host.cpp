// The project's browser: runs an HTML page with a plug-in module. See host_options.cpp for the
// command line and browser.h for what a run does.
#include <unistd.h>

#include <iostream>

#include "host/browser.h"

int main(int argc, char** argv) {
    return tirov_host::run_host(argc, argv, std::cout, std::cerr, isatty(STDOUT_FILENO) != 0);
}
