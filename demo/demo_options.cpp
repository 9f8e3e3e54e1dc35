/*
 * Turns the command line into a demo_options, reading the arguments from left to right, and
 * supplies the help text. A repeated option overwrites its earlier value. Anything unknown or
 * incomplete throws std::invalid_argument. Asking for help only sets a flag: parsing goes on, so a
 * bad argument after "--help" still throws.
 */
#include "demo/demo_options.h"

#include <stdexcept>

namespace tirov_demo {

demo_options demo_options::parse(int argc, const char* const* argv) {
    demo_options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // "--name value" and "--name=value" alike.
        std::string name = arg;
        std::string value;
        // Tells "--url=", which gives an empty value, from "--url", which takes the next argument.
        bool has_value = false;
        // Split at the first equals sign, so a value may hold more of them: "--url=a?b=c" gives
        // the name "--url" and the value "a?b=c".
        const std::size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            has_value = true;
        }
        // Moves i past a value given as a separate argument, so the loop does not read it as an
        // option; call it once per option.
        const auto take_value = [&]() -> std::string {
            if (has_value) return value;
            if (i + 1 >= argc) throw std::invalid_argument(name + " needs a value");
            return argv[++i];
        };

        if (name == "--out") {
            options.out_folder = take_value();
            if (options.out_folder.empty()) throw std::invalid_argument("--out needs a folder");
        } else if (name == "--url") {
            options.upload_url = take_value();
        } else if (name == "--recognition-url") {
            options.recognition_url = take_value();
        } else if (name == "--sample" && !has_value) {
            options.sample = true;
        } else if ((name == "--help" || name == "-h") && !has_value) {
            options.help = true;
        } else {
            // A flag given a value, such as "--sample=1", ends up here too, because its branch
            // requires has_value to be false.
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    return options;
}

std::string demo_options::usage() {
    return "usage: tirov_demo [--out DIR] [--url URL] [--recognition-url URL] [--sample]\n"
           "\n"
           "Records one utterance with the audio studio, shows its level, plays it back, saves\n"
           "it in every encoding, uploads it and sends it for recognition.\n"
           "\n"
           "  --out DIR              output folder (default: tirov-demo-out)\n"
           "  --url URL              upload to URL (default: the demo's own server on 127.0.0.1)\n"
           "  --recognition-url URL  send for recognition to URL (default: the demo's own\n"
           "                         server, path /1/assess.wav)\n"
           "  --sample               record the bundled speech sample even where a sound card is\n"
           "\n"
           "Without a sound card the demo records the bundled speech sample through an ALSA\n"
           "capture device and plays back into played.raw in the output folder.\n";
}

}  // namespace tirov_demo
