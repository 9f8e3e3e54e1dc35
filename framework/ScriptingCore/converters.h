#pragma once

#include <boost/optional.hpp>
#include <cstddef>
#include <string>

#include "ScriptingCore/script_error.h"
#include "ScriptingCore/variant.h"

namespace PF {
namespace detail {

// "Invalid argument conversion from <from> to <to>", then " at index <index>" when given.
std::string conversion_message(const bad_variant_cast& e);
std::string conversion_message(const bad_variant_cast& e, std::size_t index);
// "Could not convert from <from> to <to>": a conversion that failed inside a member call.
std::string could_not_convert_message(const bad_variant_cast& e);
// "Error: Argument <index>is not optional."
std::string missing_argument_message(std::size_t index);
// The argument at position index (counted from 1); null when the call has fewer arguments.
const variant* argument_at(const VariantList& args, std::size_t index);

// Turns one script argument into a parameter of type T. A failed conversion becomes
// invalid_arguments naming both types and the argument's position (counted from 1); any other
// exception, a page's script_error among them, passes through.
template <class T>
struct converter {
    static T convert(const variant& value, std::size_t index) {
        try {
            return value.convert_cast<T>();
        } catch (const bad_variant_cast& e) {
            throw invalid_arguments(conversion_message(e, index));
        }
    }
    static T convert(const variant& value) {
        try {
            return value.convert_cast<T>();
        } catch (const bad_variant_cast& e) {
            throw invalid_arguments(conversion_message(e));
        }
    }
};

// An optional parameter: undefined or null give no value.
template <class T>
struct converter<boost::optional<T>> {
    static boost::optional<T> convert(const variant& value, std::size_t index) {
        if (value.empty() || value.is_null()) return boost::none;
        return converter<T>::convert(value, index);
    }
    static boost::optional<T> convert(const variant& value) {
        if (value.empty() || value.is_null()) return boost::none;
        return converter<T>::convert(value);
    }
};

// What a parameter gets when the call has no argument for it.
template <class T>
struct missing_argument {
    static T value(std::size_t index) { throw invalid_arguments(missing_argument_message(index)); }
};

template <class T>
struct missing_argument<boost::optional<T>> {
    static boost::optional<T> value(std::size_t) { return boost::none; }
};

template <>
struct missing_argument<variant> {
    static variant value(std::size_t) { return variant(); }
};

}  // namespace detail

// The parameter at position index (counted from 1) of a script call. A missing argument is an
// error unless the parameter is optional (no value) or a variant (undefined).
template <class T>
T convertArgumentSoft(const VariantList& args, std::size_t index) {
    if (const variant* arg = detail::argument_at(args, index)) {
        return detail::converter<T>::convert(*arg, index);
    }
    return detail::missing_argument<T>::value(index);
}

}  // namespace PF
