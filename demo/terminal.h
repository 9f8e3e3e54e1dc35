#pragma once

#include <iosfwd>
#include <string>

namespace tirov_demo {

// The demo's output on standard output: whole lines, and one live line (the level bar) that
// is redrawn in place with '\r' until a whole line follows it.
// Used on the main thread only: callbacks reach it through the main loop.
class terminal {
public:
    explicit terminal(std::ostream& out);

    // Ends a live line first.
    void line(const std::string& text);
    // Redraws the live line; the same text again writes nothing.
    void live(const std::string& text);
    // Ends a live line, if one is shown.
    void end_live();

    // "[#########.........]  45": a level 0..100 as a bar of `width` cells.
    static std::string bar(int level, int width = 40);

private:
    std::ostream& m_out;
    std::string m_live;  // the live line shown now; empty when none
};

}  // namespace tirov_demo
