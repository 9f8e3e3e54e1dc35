/*
 * Writes whole lines and one redrawn line to a stream; m_live remembers what the cursor's line
 * shows, so text is padded over or ended first.
 */
#include "demo/terminal.h"

#include <algorithm>
#include <ostream>

namespace tirov_demo {

terminal::terminal(std::ostream& out) : m_out(out) {}

void terminal::line(const std::string& text) {
    end_live();
    m_out << text << std::endl;
}

void terminal::live(const std::string& text) {
    if (text == m_live) return;
    // Pad with blanks so that a shorter text covers the longer one before it.
    const std::size_t pad = m_live.size() > text.size() ? m_live.size() - text.size() : 0;
    m_out << '\r' << text << std::string(pad, ' ') << std::flush;
    m_live = text;
}

void terminal::end_live() {
    if (m_live.empty()) return;
    m_out << std::endl;
    m_live.clear();
}

std::string terminal::bar(int level, int width) {
    const int clamped = std::min(std::max(level, 0), 100);
    // Adding 50 rounds to the nearest cell: with 40 cells, level 45 gives 1850 / 100 = 18 filled,
    // level 1 gives 90 / 100 = 0.
    const int filled = (clamped * width + 50) / 100;
    std::string text = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
    const std::string number = std::to_string(clamped);
    return text + std::string(3 - number.size(), ' ') + number;
}

}  // namespace tirov_demo
