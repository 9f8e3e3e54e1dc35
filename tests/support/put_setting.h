#pragma once

#include <boost/optional.hpp>
#include <string>

#include "core/settings/settings.h"

namespace tirov_test {

// Puts a value at a dotted key of the configuration store, or removes the key. The plug-in only
// reads the store: a test changes it on its own thread while no worker runs.
inline void put_setting(const std::string& key, const boost::optional<std::string>& value) {
    tirov::settings::tree& data = tirov::settings::instance().data;
    if (value) {
        data.put(key, *value);
        return;
    }
    const std::string::size_type dot = key.rfind('.');
    if (auto section = data.get_child_optional(key.substr(0, dot)))
        section->erase(key.substr(dot + 1));
}

}  // namespace tirov_test
