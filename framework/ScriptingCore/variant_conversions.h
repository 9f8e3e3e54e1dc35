#pragma once

// Converting extraction of a variant, chosen by the wanted type. Included by variant.h.

#include <boost/logic/tribool.hpp>
#include <boost/optional.hpp>
#include <string>
#include <vector>

#include "ScriptingCore/variant.h"

namespace PF {
namespace variant_detail {
namespace conversion {

// Text: strings, wide strings (as UTF-8), numbers, bools, and a char as the character itself.
// An integer, and a whole floating value below 2^53 in magnitude, give every digit ("123456789");
// any other floating value six significant digits ("0.333333", "1.5e+16", "inf").
std::string convert_variant(const variant& v, type_spec<std::string>);

// A text is true when it is one of "y", "1", "yes", "true", "t" (any case); anything else goes
// through long and is true when non-zero.
bool convert_variant(const variant& v, type_spec<bool>);

// Numbers: range-tested; a float truncates toward zero; a text is parsed as a number of the
// target type. Nothing converts out of range, a negative never becomes unsigned and NaN or an
// infinity becomes no integer.
char convert_variant(const variant& v, type_spec<char>);
signed char convert_variant(const variant& v, type_spec<signed char>);
unsigned char convert_variant(const variant& v, type_spec<unsigned char>);
short convert_variant(const variant& v, type_spec<short>);
unsigned short convert_variant(const variant& v, type_spec<unsigned short>);
int convert_variant(const variant& v, type_spec<int>);
unsigned int convert_variant(const variant& v, type_spec<unsigned int>);
long convert_variant(const variant& v, type_spec<long>);
unsigned long convert_variant(const variant& v, type_spec<unsigned long>);
long long convert_variant(const variant& v, type_spec<long long>);
unsigned long long convert_variant(const variant& v, type_spec<unsigned long long>);
float convert_variant(const variant& v, type_spec<float>);
double convert_variant(const variant& v, type_spec<double>);

// Object handles. Undefined and null give an empty handle; a page object that wraps one of the
// plug-in's own objects gives that inner object when it is of the wanted class.
JSObjectPtr convert_variant(const variant& v, type_spec<JSObjectPtr>);
JSAPIPtr convert_variant(const variant& v, type_spec<JSAPIPtr>);

// Containers: a held container of exactly that type, else the page array or page object read
// element by element (undefined and null read as an empty container).
VariantList convert_variant(const variant& v, type_spec<VariantList>);
VariantMap convert_variant(const variant& v, type_spec<VariantMap>);
std::vector<unsigned long> convert_variant(const variant& v, type_spec<std::vector<unsigned long>>);
std::vector<JSObjectPtr> convert_variant(const variant& v, type_spec<std::vector<JSObjectPtr>>);

// Undefined and null give indeterminate; anything else converts as bool.
boost::logic::tribool convert_variant(const variant& v, type_spec<boost::logic::tribool>);

// Undefined and null give no value; anything else the variant itself. Never fails.
boost::optional<variant> convert_variant(const variant& v, type_spec<boost::optional<variant>>);

inline const variant& convert_variant(const variant& v, type_spec<variant>) {
    return v;
}
inline void convert_variant(const variant&, type_spec<void>) {}
inline null convert_variant(const variant&, type_spec<null>) {
    return null();
}
inline empty convert_variant(const variant&, type_spec<empty>) {
    return empty();
}

// Any other wanted type has no conversion: strict extraction.
template <class T>
T convert_variant(const variant& v, type_spec<T>) {
    return v.cast<T>();
}

}  // namespace conversion
}  // namespace variant_detail

template <class T>
T variant::convert_cast() const {
    return variant_detail::conversion::convert_variant(*this,
                                                       variant_detail::conversion::type_spec<T>());
}

}  // namespace PF
