#include "report/report_sink.h"

#include <atomic>

namespace tirov {
namespace platform {

namespace {

// Trivially destroyed: a report made while the process exits still finds it.
std::atomic<report_sink::function> current_sink{nullptr};

}  // namespace

void report_sink::set(function sink) noexcept {
    current_sink.store(sink, std::memory_order_release);
}

void report_sink::report(level severity, const char* message, const char* detail,
                         const char* file, int line, const char* fn) noexcept {
    const function sink = current_sink.load(std::memory_order_acquire);
    if (sink) sink(severity, message, detail, file, line, fn);
}

}  // namespace platform
}  // namespace tirov
