#pragma once

#include <boost/regex.hpp>
#include <string>

#include "support/recording_function.h"

namespace tirov_test {

// What an upload reports through its result callback: [ok, text, task id, statistics].
struct result_list {
    bool ok;
    std::string text;
    int id;
    std::string statistics;
};

// The one result list `f` has received so far, checked for its shape: four values of the types
// page script gets. Throws std::runtime_error otherwise.
result_list only_result(const recording_function& f);

// For uploads that report from another thread: waits up to 20 s for the first result list, then
// 50 ms more in which no second one may come; that list, checked as only_result does.
result_list await_only_result(const recording_function& f);

// The transfer statistics of a result list; groups 1 and 2 are the bytes sent and to send.
extern const boost::regex statistics_pattern;

}  // namespace tirov_test
