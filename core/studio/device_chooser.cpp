/*
 * Turns a device listing into an input and an output index in one pass. A device that passes the
 * blacklist is ranked by its host API's place in the priority list and entered for each direction
 * it has channels in. The ranking decides a direction only when the pass met no usable default for
 * it.
 */
#include "core/studio/device_chooser.h"

#include <algorithm>

#include "core/settings/settings.h"

namespace tirov {
namespace audio {

namespace {

struct candidate {
    std::size_t position;
    int index;
};

int best(std::vector<candidate>& candidates) {
    if (candidates.empty()) return -1;
    // Stable: of equally placed devices the first listed wins, however many there are.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const candidate& a, const candidate& b) { return a.position < b.position; });
    return candidates.front().index;
}

}  // namespace

device_chooser::device_chooser() {
    const settings& conf = settings::instance();
    compile(conf.get_sequence<std::string>("device.blacklist", ";", ""));
    m_priorities = conf.get_sequence<std::string>("device.priorities", ";", "");
}

device_chooser::device_chooser(const std::vector<std::string>& blacklist,
                               const std::vector<std::string>& priorities)
    : m_priorities(priorities) {
    compile(blacklist);
}

void device_chooser::compile(const std::vector<std::string>& blacklist) {
    // A pattern that does not compile throws out of the constructor, so no chooser exists with
    // part of its blacklist.
    for (const std::string& pattern : blacklist) m_blacklist.push_back(boost::regex(pattern));
}

bool device_chooser::blacklisted(const std::string& name) const {
    for (const boost::regex& pattern : m_blacklist)
        if (boost::regex_match(name, pattern)) return true;
    return false;
}

std::size_t device_chooser::position(const std::string& host_api) const {
    const auto it = std::find(m_priorities.begin(), m_priorities.end(), host_api);
    // With priorities "ALSA" and "JACK", JACK gets 1 and an unlisted OSS gets 2, behind both.
    return static_cast<std::size_t>(it - m_priorities.begin());
}

std::pair<int, int> device_chooser::choose(const std::vector<device_info>& devices) const {
    int input = -1;
    int output = -1;
    std::vector<candidate> inputs;
    std::vector<candidate> outputs;
    for (const device_info& device : devices) {
        if (blacklisted(device.name)) continue;
        const candidate c = {position(device.host_api), device.index};
        if (device.input_channels > 0) {
            inputs.push_back(c);
            if (device.default_input) input = device.index;
        }
        if (device.output_channels > 0) {
            outputs.push_back(c);
            if (device.default_output) output = device.index;
        }
    }
    // Still -1 when the default is blacklisted, lacks input channels or is not listed. Candidates
    // 0, 3 and 5 at positions 2, 1 and 1 then give 3; no candidates leave -1.
    if (input < 0) input = best(inputs);
    if (output < 0) output = best(outputs);
    return std::make_pair(input, output);
}

}  // namespace audio
}  // namespace tirov
