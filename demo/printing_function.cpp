/*
 * Turns the argument lists of callbacks into terminal output on the main thread. Both invoke
 * functions only post a task to the main loop; show runs later, when that loop is run, and picks
 * the output by style. Since the counters and the result change only in show, they need no lock,
 * but they stay unchanged until the loop has run the task.
 */
#include "demo/printing_function.h"

#include <algorithm>
#include <exception>

namespace tirov_demo {

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out + "\"";
}

}  // namespace

printing_function::ptr printing_function::make(const main_loop::ptr& loop, terminal& out,
                                               const std::string& label, style how) {
    return ptr(new printing_function(loop, out, label, how));
}

printing_function::printing_function(const main_loop::ptr& loop, terminal& out,
                                     const std::string& label, style how)
    : m_loop(loop), m_out(out), m_label(label), m_style(how) {}

PF::variant printing_function::invoke(const PF::VariantList& args) {
    // Returns an empty value before anything is printed; the caller gets no answer from the
    // printing.
    invoke_async(args);
    return PF::variant();
}

void printing_function::invoke_async(const PF::VariantList& args) {
    // The task holds this function: a late call still prints after its caller moved on.
    const ptr self = shared_from_this();
    // The list is captured by value, as the caller's own may be gone when the task runs.
    m_loop->post([self, args] { self->show(args); });
}

void printing_function::show(const PF::VariantList& args) {
    ++m_calls;
    switch (m_style) {
        case level: {
            const int value = args.empty() ? 0 : args[0].convert_cast<int>();
            m_peak = std::max(m_peak, value);
            m_out.live(m_label + " " + terminal::bar(value) + "  peak " + std::to_string(m_peak));
            break;
        }
        case progress: {
            // Whole lines, one per quarter of the transfer: the HTTP client writes its own
            // progress lines to standard output too, so a live line would be torn apart.
            const double sent = args.size() > 1 ? args[0].convert_cast<double>() : 0;
            const double total = args.size() > 1 ? args[1].convert_cast<double>() : 0;
            const int percent = total > 0 ? static_cast<int>(sent * 100 / total) : 0;
            // Prints only when the quarter changes. m_quarter starts at -1, so the first report
            // gets a line even at 0 %. After 30 of 100 (quarter 1) a report of 40 is dropped and
            // one of 55 (quarter 2) is shown; a jump from 10 to 80 gives a single line. An unknown
            // total of 0 counts as 0 %.
            if (percent / 25 == m_quarter) break;
            m_quarter = percent / 25;
            m_out.line(m_label + " " + describe(args) + " " + std::to_string(percent) + "%");
            break;
        }
        case outcome:
            m_out.line(m_label + " " + describe(args));
            m_result = args;
            // This is what a waiting run_until looks at through called(), once the task has
            // returned; the result is in place by then.
            m_called = true;
            break;
    }
}

std::string printing_function::describe(const PF::VariantList& list) {
    std::string text = "[";
    for (std::size_t i = 0; i < list.size(); ++i) text += (i ? ", " : "") + describe(list[i]);
    return text + "]";
}

std::string printing_function::describe(const PF::variant& value) {
    // Empty and null are told apart before the type tests, and strings are caught before the
    // conversion at the end, which would print them without quotes.
    if (value.empty()) return "undefined";
    if (value.is_null()) return "null";
    if (value.is_of_type<bool>()) return value.cast<bool>() ? "true" : "false";
    if (value.is_of_type<std::string>()) return quoted(value.cast<std::string>());
    if (value.is_of_type<PF::VariantList>()) return describe(value.cast<PF::VariantList>());
    if (value.is_of_type<PF::VariantMap>()) {
        std::string text = "{";
        for (const auto& entry : value.cast<PF::VariantMap>())
            text +=
                (text.size() > 1 ? ", " : "") + quoted(entry.first) + ": " + describe(entry.second);
        return text + "}";
    }
    try {
        return value.convert_cast<std::string>();  // numbers
    } catch (const std::exception&) {
        // A value with no text form is shown by its type name, so describing it does not end in an
        // exception.
        return std::string("<") + value.get_type().name() + ">";
    }
}

}  // namespace tirov_demo
