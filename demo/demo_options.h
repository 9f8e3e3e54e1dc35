#pragma once

#include <string>

namespace tirov_demo {

// The demo's command line.
class demo_options {
public:
    // Throws std::invalid_argument for an unknown option or a missing value.
    static demo_options parse(int argc, const char* const* argv);
    static std::string usage();

    std::string out_folder = "tirov-demo-out";
    std::string upload_url;       // empty: the demo's own server on 127.0.0.1
    std::string recognition_url;  // empty: the demo's own server on 127.0.0.1
    bool sample = false;          // the bundled speech sample even where a sound card is
    bool help = false;
};

}  // namespace tirov_demo
