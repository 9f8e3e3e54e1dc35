#pragma once

#include <mutex>
#include <ostream>
#include <string>

namespace tirov_host {

// Everything the host prints: page console lines on `out`, errors, breaches and the call trace
// on `err`, and the window's status line. On a terminal the status line is one live line that
// rewrites itself and steps aside for every other line; elsewhere (a log, a test) each status
// is one line "status: TEXT".
// Any thread: breaches are reported from the module's threads too.
class status_line {
public:
    status_line(std::ostream& out, std::ostream& err, bool terminal);

    void out_line(const std::string& text);
    void err_line(const std::string& text);
    // An empty text clears the status line.
    void status(const std::string& text);
    // Ends the live line, if one is shown (at the end of the run).
    void finish();

private:
    void end_live();  // m_mutex held

    std::mutex m_mutex;
    std::ostream& m_out;
    std::ostream& m_err;
    const bool m_terminal;
    bool m_live = false;
};

}  // namespace tirov_host
