/*
 * Asks the condition before looking at the clock and once more after the deadline, so one that
 * turns true during the last sleep still counts.
 */
#include "support/wait_until.h"

#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>

namespace tirov_test {

bool wait_until(const std::function<bool()>& done, boost::chrono::milliseconds limit) {
    const boost::chrono::steady_clock::time_point end = boost::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (boost::chrono::steady_clock::now() > end) return done();
        boost::this_thread::sleep_for(boost::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tirov_test
