/*
 * Counts a breach before printing it, so the count never trails the output.
 */
#include "host/breach_reporter.h"

#include "host/status_line.h"

namespace tirov_host {

void breach_reporter::report(const std::string& call, const std::string& what) {
    ++m_count;
    m_output.err_line("tirov_host: breach: " + call + ": " + what);
}

}  // namespace tirov_host
