#pragma once

#include <boost/any.hpp>
#include <cstring>
#include <map>
#include <string>
#include <typeinfo>

namespace tirov {
namespace common {

// Per-operation options (name to value of any type), filled by the scripting object from a
// script options object and passed unchanged through the studio to the strategies.
typedef std::map<std::string, boost::any> any_map;

// The value under `key` when it is present and holds exactly a T; otherwise `default_value`.
// No conversion is tried: an int where a double is read gives the default. Types are compared
// by name so that values made in another module still match.
template <typename T>
static inline T any_cast(const any_map& map, const std::string& key, const T& default_value) {
    const any_map::const_iterator it = map.find(key);
    if (it == map.end() || it->second.empty()) return default_value;
    if (std::strcmp(it->second.type().name(), typeid(T).name()) != 0) return default_value;
    return *boost::unsafe_any_cast<T>(&it->second);
}

}  // namespace common
}  // namespace tirov
