#pragma once

#include <string>

#include "host/status_line.h"

namespace tirov_host {

// --trace: one line "trace: CALL" on standard error for every NPP and NPN call. Callers test
// enabled() before they build the text, so a run without tracing pays one test per call.
// Any thread.
class call_trace {
public:
    call_trace(status_line& output, bool enabled) : m_output(output), m_enabled(enabled) {}

    bool enabled() const { return m_enabled; }
    void print(const std::string& call) { m_output.err_line("trace: " + call); }

private:
    status_line& m_output;
    const bool m_enabled;
};

}  // namespace tirov_host
