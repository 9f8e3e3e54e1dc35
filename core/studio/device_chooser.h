#pragma once

#include <boost/regex.hpp>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tirov {
namespace audio {

// One audio device as the audio system lists it.
struct device_info {
    int index;
    std::string name;
    int input_channels;
    int output_channels;
    std::string host_api;
    bool default_input;   // the system's default input device
    bool default_output;  // the system's default output device
};

// Picks the input and the output device: never a black-listed one; the system's default of a
// direction when it is usable for it, else the device of that direction whose host API comes
// first in the priority list (unlisted host APIs last; ties keep the listing order).
// Input and output are judged apart, so a device with both kinds of channels can serve either.
class device_chooser {
public:
    // From "device.blacklist" (regular expressions matched against the whole device name) and
    // "device.priorities" (host API names, most preferred first), both split at ";". Read anew
    // for every chooser. Throws boost::regex_error for a pattern that does not compile.
    device_chooser();
    device_chooser(const std::vector<std::string>& blacklist,
                   const std::vector<std::string>& priorities);

    // (input index, output index); -1 where no device qualifies.
    std::pair<int, int> choose(const std::vector<device_info>& devices) const;

    bool blacklisted(const std::string& name) const;
    // The index of the first entry equal to the host API's name; the entry count when none is.
    std::size_t position(const std::string& host_api) const;

private:
    void compile(const std::vector<std::string>& blacklist);

    std::vector<boost::regex> m_blacklist;
    std::vector<std::string> m_priorities;
};

}  // namespace audio
}  // namespace tirov
