// A page loop of 100,000 reads of a plug-in property, run by the host with its test plug-in.
// Each figure is the best of five runs; the references are the engine alone, reading a plain
// object's property and a script proxy's. Profile it with perf or callgrind to see where a
// plug-in read goes. Extra arguments go to the host (--trace is not for timing).
#include <iostream>
#include <vector>

#include "host/browser.h"

int main(int argc, char** argv) {
    std::vector<const char*> args = {"tirov_host", "--module", TIROV_BENCH_MODULE};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(TIROV_BENCH_PAGE);
    return tirov_host::run_host(static_cast<int>(args.size()), args.data(), std::cout, std::cerr,
                                false);
}
