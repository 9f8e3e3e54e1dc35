/*
 * Serializes output lines from several threads under one mutex and keeps a terminal's live status
 * line from mixing with them. A live line is written without a line end, so every public method
 * first has end_live wipe it, except for statuses off a terminal.
 */
#include "host/status_line.h"

namespace tirov_host {

status_line::status_line(std::ostream& out, std::ostream& err, bool terminal)
    : m_out(out), m_err(err), m_terminal(terminal) {}

void status_line::end_live() {
    // The mutex is not recursive, so this relies on the caller's lock and takes none.
    if (!m_live) return;
    m_out << "\r\x1b[K" << std::flush;
    m_live = false;
}

void status_line::out_line(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    end_live();
    m_out << text << '\n' << std::flush;
}

void status_line::err_line(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    end_live();
    m_err << text << '\n' << std::flush;
}

void status_line::status(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_terminal) {
        m_out << "status: " << text << '\n' << std::flush;
        return;
    }
    end_live();
    if (text.empty()) return;
    m_out << "status: " << text << std::flush;
    m_live = true;
}

void status_line::finish() {
    std::lock_guard<std::mutex> lock(m_mutex);
    end_live();
}

}  // namespace tirov_host
