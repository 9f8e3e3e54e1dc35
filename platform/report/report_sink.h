#pragma once

namespace tirov {
namespace platform {

// Where the platform layer's own reports go (a task of the run loop that failed): to the sink the
// module's log registers while it runs, and nowhere otherwise. The platform layer writes nothing
// to the browser's streams itself, and includes nothing above it: the log, one layer up, sets
// itself here. Any thread; a report made while the sink changes reaches the old or the new one.
class report_sink {
public:
    enum level { info, warning, error };
    // Receives one report: "<message>: <detail>", or the message alone when the detail is null.
    // It must not throw.
    typedef void (*function)(level severity, const char* message, const char* detail,
                             const char* file, int line, const char* fn);

    // Null: reports go nowhere.
    static void set(function sink) noexcept;
    static void report(level severity, const char* message, const char* detail, const char* file,
                       int line, const char* fn) noexcept;
};

}  // namespace platform
}  // namespace tirov
