#include "core/util/log.h"

namespace tirov {
namespace log_detail {

void log_failure(const char* level_name, const std::exception& e, const char* file, int line,
                 const char* fn) noexcept {
    try {
        ::PF::Log::error("",
                         (boost::format("tirov[thread:%1%] log::%2% error: %3%") %
                          boost::this_thread::get_id() % level_name % e.what())
                             .str(),
                         file, line, fn);
    } catch (...) {
        // Nothing is left to report through.
    }
}

}  // namespace log_detail
}  // namespace tirov
