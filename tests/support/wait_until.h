#pragma once

#include <boost/chrono/duration.hpp>
#include <functional>

namespace tirov_test {

// Polls `done` every few milliseconds until it holds or `limit` has passed; its last answer.
bool wait_until(const std::function<bool()>& done,
                boost::chrono::milliseconds limit = boost::chrono::milliseconds(10000));

}  // namespace tirov_test
