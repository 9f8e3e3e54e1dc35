/*
 * Builds the texts for failed conversions and missing arguments, and finds an argument by its
 * position counted from 1.
 */
#include "ScriptingCore/converters.h"

namespace PF {
namespace detail {

std::string conversion_message(const bad_variant_cast& e) {
    return std::string("Invalid argument conversion ") + "from " + e.from + " to " + e.to;
}

std::string conversion_message(const bad_variant_cast& e, std::size_t index) {
    return conversion_message(e) + " at index " + std::to_string(index);
}

std::string could_not_convert_message(const bad_variant_cast& e) {
    return std::string("Could not convert from ") + e.from + " to " + e.to;
}

std::string missing_argument_message(std::size_t index) {
    return "Error: Argument " + std::to_string(index) + "is not optional.";
}

// Zero is refused before the subtraction, which would wrap around. The result points into args, so
// it is valid only while that list stays unchanged.
const variant* argument_at(const VariantList& args, std::size_t index) {
    if (index < 1 || index > args.size()) return nullptr;
    return &args[index - 1];
}

}  // namespace detail
}  // namespace PF
