#pragma once

#include <boost/format.hpp>
#include <exception>
#include <string>

#include "core/settings/settings.h"
#include "core/util/log.h"

namespace tirov {
namespace audio {

// A configuration value with its built-in default. Never throws: when the store cannot be read
// the failure is logged and the default is used, so a recording still runs.
template <typename T>
T audio_config(const std::string& key, const T& default_value) {
    try {
        return settings::get_from_data<T>(settings::instance().data, key, default_value);
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("cannot read %1%, using %2%: %3%") % key % default_value %
                        e.what());
        return default_value;
    }
}

}  // namespace audio
}  // namespace tirov
