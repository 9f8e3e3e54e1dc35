/*
 * Turns the calls a recording callback gathered into one typed result, refusing any number of
 * calls but one and any list length but four. await_only_result waits for a call first, then
 * leaves the check to only_result.
 */
#include "support/upload_results.h"

#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>
#include <stdexcept>

namespace tirov_test {

result_list only_result(const recording_function& f) {
    const std::vector<PF::VariantList> calls = f.calls();
    if (calls.size() != 1) throw std::runtime_error(std::to_string(calls.size()) + " results");
    const PF::VariantList& r = calls[0];
    if (r.size() != 4) throw std::runtime_error("a result list of " + std::to_string(r.size()));
    return result_list{r[0].cast<bool>(), r[1].cast<std::string>(), r[2].cast<int>(),
                       r[3].cast<std::string>()};
}

result_list await_only_result(const recording_function& f) {
    if (!f.wait_for_calls(1, boost::chrono::seconds(20))) throw std::runtime_error("no result");
    boost::this_thread::sleep_for(boost::chrono::milliseconds(50));
    return only_result(f);
}

// The time may be in fixed or exponent form: 0.25 and 1e-05 both match.
const boost::regex statistics_pattern(
    "ulnow: (\\d+), ultotal: (\\d+), dlnow: \\d+, dltotal: \\d+, total_time: [0-9.e+-]+");

}  // namespace tirov_test
