#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <string>

#include "ScriptingCore/variant.h"
#include "core/common/function.h"
#include "demo/main_loop.h"
#include "demo/terminal.h"

namespace tirov_demo {

// A callback of the studio that prints each list it receives, with a label, as a page's script
// function would receive it. invoke_async only queues the printing on the main loop, so the
// audio thread never waits for the terminal and all printing happens on the main thread.
class printing_function : public tirov::function,
                          public boost::enable_shared_from_this<printing_function> {
public:
    typedef boost::shared_ptr<printing_function> ptr;

    enum style {
        outcome,   // a completion: one whole line, remembered as the result
        level,     // [level 0..100]: a live level bar with the peak so far
        progress,  // [sent, total, task id]: a line at 0, 25, 50, 75 and 100 %
    };

    static ptr make(const main_loop::ptr& loop, terminal& out, const std::string& label, style how);

    PF::variant invoke(const PF::VariantList& args) override;
    void invoke_async(const PF::VariantList& args) override;

    // Main thread, for an outcome: whether it has arrived, and the list.
    bool called() const { return m_called; }
    const PF::VariantList& result() const { return m_result; }
    // Main thread: how many lists have arrived so far.
    unsigned long calls() const { return m_calls; }

    // A list as script would see it: [true, "text", 3, {"key": 1}].
    static std::string describe(const PF::VariantList& list);
    static std::string describe(const PF::variant& value);

private:
    printing_function(const main_loop::ptr& loop, terminal& out, const std::string& label,
                      style how);
    void show(const PF::VariantList& args);  // main thread

    const main_loop::ptr m_loop;
    terminal& m_out;
    const std::string m_label;
    const style m_style;
    unsigned long m_calls = 0;  // main thread only, like the rest below
    int m_peak = 0;             // highest level shown
    int m_quarter = -1;         // of the last progress line shown
    bool m_called = false;
    PF::VariantList m_result;
};

}  // namespace tirov_demo
