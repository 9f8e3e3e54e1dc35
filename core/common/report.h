#pragma once

// Reports to page script that never fail themselves: the workers, the audio and the HTTP client
// report from their own threads, where an exception would have nowhere to go.

#include <boost/format.hpp>
#include <exception>
#include <string>

#include "ScriptingCore/variant.h"
#include "core/common/function.h"
#include "core/settings/settings.h"
#include "core/util/log.h"

namespace tirov {

// The message text of `code` with its arguments; the code itself when the configuration store
// cannot be read.
template <typename... Args>
std::string message_text(const std::string& code, const Args&... args) {
    try {
        return settings::instance().i18n(code, args...);
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("no message text for %1%: %2%") % code % e.what());
        return code;
    }
}

// Hands the list to the callback; a null callback is skipped, and a callback that throws is
// logged, never passed on.
inline void report(const function::ptr& callback, const PF::VariantList& args) noexcept {
    if (!callback) return;
    try {
        callback->invoke_async(args);
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("callback failed: %1%") % e.what());
    } catch (...) {
        TIROV_LOG_ERROR("callback failed");
    }
}

}  // namespace tirov
