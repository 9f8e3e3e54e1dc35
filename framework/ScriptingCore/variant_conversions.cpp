#include "ScriptingCore/variant_conversions.h"

#include <utf8.h>

#include <boost/numeric/conversion/cast.hpp>
#include <cfloat>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <type_traits>

#include "ScriptingCore/JSObject.h"
#include "ScriptingCore/utf8_tools.h"

namespace PF {
namespace variant_detail {
namespace conversion {

namespace {

[[noreturn]] void fail(const variant& v, const std::type_info& to) {
    throw bad_variant_cast(v.get_type(), to);
}

template <class T, class F>
bool visit_as(const variant& v, F& f) {
    if (!v.is_of_type<T>()) return false;
    f(v.cast<T>());
    return true;
}

// Calls f with the held value when it is an integer type wider than a character.
template <class F>
bool visit_wide_integer(const variant& v, F&& f) {
    return visit_as<short>(v, f) || visit_as<unsigned short>(v, f) || visit_as<int>(v, f) ||
           visit_as<unsigned int>(v, f) || visit_as<long>(v, f) || visit_as<unsigned long>(v, f) ||
           visit_as<long long>(v, f) || visit_as<unsigned long long>(v, f);
}

// Calls f with the held value when it is any integer type (bool is not a number here).
template <class F>
bool visit_integer(const variant& v, F&& f) {
    return visit_as<char>(v, f) || visit_as<signed char>(v, f) || visit_as<unsigned char>(v, f) ||
           visit_wide_integer(v, f);
}

template <class T, class S>
bool integer_to(S value, T& out) {
    try {
        out = boost::numeric_cast<T>(value);
        return true;
    } catch (const boost::numeric::bad_numeric_cast&) {
        return false;
    }
}

// A floating value as T. To an integer it truncates toward zero and must then lie in T's range
// (the bounds are powers of two, exact in a double); NaN and the infinities never do.
template <class T>
bool floating_to(double value, T& out) {
    if constexpr (std::is_same<T, double>::value) {
        out = value;
        return true;
    } else if constexpr (std::is_floating_point<T>::value) {
        if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(value);
        return true;
    } else {
        const double upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
        const double lower = std::is_signed<T>::value ? -upper : 0.0;
        const double whole = std::trunc(value);
        if (!(whole >= lower && whole < upper)) return false;
        out = static_cast<T>(whole);
        return true;
    }
}

// Reads a number of type T from the start of text, after leading white space; the rest of the
// text is ignored. Nothing readable, a value out of T's range, or a negative value for an
// unsigned T fails (the stream alone would wrap "-1" around to the largest unsigned value).
template <class T>
bool parse_number(const std::string& text, T& out) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    if constexpr (std::is_floating_point<T>::value) {
        double value = 0;
        if (!(in >> value)) return false;
        return floating_to(value, out);
    } else if constexpr (std::is_signed<T>::value) {
        long long value = 0;
        if (!(in >> value)) return false;
        return integer_to(value, out);
    } else {
        in >> std::ws;
        if (in.peek() == '-') {
            long long value = 0;
            if (!(in >> value) || value != 0) return false;
            out = 0;
            return true;
        }
        unsigned long long value = 0;
        if (!(in >> value)) return false;
        return integer_to(value, out);
    }
}

bool to_utf8(const variant& v, std::string& out) {
    try {
        out = wstring_to_utf8(v.cast<std::wstring>());
        return true;
    } catch (const utf8::exception&) {
        return false;
    }
}

// The held number, bool or numeric text as a T; false when there is none or it does not fit.
template <class T>
bool number_from(const variant& v, T& out) {
    bool ok = false;
    if (visit_integer(v, [&](auto value) { ok = integer_to(value, out); })) return ok;
    if (v.is_of_type<double>()) return floating_to(v.cast<double>(), out);
    if (v.is_of_type<float>()) return floating_to(static_cast<double>(v.cast<float>()), out);
    if (v.is_of_type<bool>()) {
        out = v.cast<bool>() ? 1 : 0;
        return true;
    }
    if (v.is_of_type<std::string>()) return parse_number(v.cast<std::string>(), out);
    if (v.is_of_type<std::wstring>()) {
        std::string text;
        return to_utf8(v, text) && parse_number(text, out);
    }
    return false;
}

// A floating value as text. Some browsers pass every page number as a double, so a whole number
// that a double holds exactly (below 2^53 in magnitude) is written in full, as the same integer
// is; any other number keeps the stream's six significant digits.
void write_floating(std::ostream& out, double value) {
    if (std::trunc(value) == value && std::fabs(value) < 0x1p53)
        out << static_cast<long long>(value);  // -0 becomes 0, as no integer is negative zero
    else
        out << value;
}

template <class T>
T to_number(const variant& v) {
    if (v.is_of_type<T>()) return v.cast<T>();
    T result{};
    if (!number_from(v, result)) fail(v, typeid(T));
    return result;
}

template <class Char>
bool is_true_word(std::basic_string<Char> text) {
    for (Char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<Char>(c - 'A' + 'a');
    }
    static const char* const words[] = {"y", "1", "yes", "true", "t"};
    for (const char* word : words) {
        if (text == std::basic_string<Char>(word, word + std::char_traits<char>::length(word)))
            return true;
    }
    return false;
}

// The page-object handle or the plug-in object held by v, unwrapped to the innermost object of
// class T.
template <class T>
boost::shared_ptr<T> to_object(const variant& v) {
    JSAPIPtr object;
    if (v.is_of_type<JSObjectPtr>()) {
        object = v.cast<JSObjectPtr>();
    } else if (v.is_of_type<JSAPIWeakPtr>()) {
        object = v.cast<JSAPIWeakPtr>().lock();
    } else if (v.empty() || v.is_null()) {
        return boost::shared_ptr<T>();
    } else {
        object = v.cast<JSAPIPtr>();
    }
    if (!object) return boost::shared_ptr<T>();
    if (const JSObjectPtr page_object = boost::dynamic_pointer_cast<JSObject>(object)) {
        if (boost::shared_ptr<T> inner = boost::dynamic_pointer_cast<T>(page_object->getJSAPI()))
            return inner;
    }
    if (boost::shared_ptr<T> self = boost::dynamic_pointer_cast<T>(object)) return self;
    fail(v, typeid(T));
}

// The page object to read a container from; anything that is not one fails naming the handle
// type as the wanted type, whichever container was asked for.
JSObjectPtr container_source(const variant& v) {
    try {
        return v.convert_cast<JSObjectPtr>();
    } catch (...) {
        fail(v, typeid(JSObjectPtr));
    }
}

template <class Cont>
Cont to_array(const variant& v) {
    if (v.is_of_type<Cont>()) return v.cast<Cont>();
    Cont values;
    JSObject::GetArrayValues(container_source(v), values);
    return values;
}

}  // namespace

std::string convert_variant(const variant& v, type_spec<std::string>) {
    if (v.is_of_type<std::string>()) return v.cast<std::string>();
    if (v.is_of_type<bool>()) return v.cast<bool>() ? "true" : "false";
    if (v.is_of_type<char>()) return std::string(1, v.cast<char>());
    if (v.is_of_type<unsigned char>()) {
        return std::string(1, static_cast<char>(v.cast<unsigned char>()));
    }
    if (v.is_of_type<std::wstring>()) {
        std::string text;
        if (!to_utf8(v, text)) fail(v, typeid(std::string));
        return text;
    }
    std::ostringstream out;
    out.imbue(std::locale::classic());
    const auto write = [&](auto value) { out << value; };
    const auto write_double = [&](double value) { write_floating(out, value); };
    const bool number = visit_wide_integer(v, write) || visit_as<double>(v, write_double) ||
                        visit_as<float>(v, write_double);
    if (!number || !out) fail(v, typeid(std::string));
    return out.str();
}

bool convert_variant(const variant& v, type_spec<bool>) {
    if (v.is_of_type<bool>()) return v.cast<bool>();
    if (v.is_of_type<std::string>()) return is_true_word(v.cast<std::string>());
    if (v.is_of_type<std::wstring>()) return is_true_word(v.cast<std::wstring>());
    return to_number<long>(v) != 0;
}

char convert_variant(const variant& v, type_spec<char>) {
    return to_number<char>(v);
}
signed char convert_variant(const variant& v, type_spec<signed char>) {
    return to_number<signed char>(v);
}
unsigned char convert_variant(const variant& v, type_spec<unsigned char>) {
    return to_number<unsigned char>(v);
}
short convert_variant(const variant& v, type_spec<short>) {
    return to_number<short>(v);
}
unsigned short convert_variant(const variant& v, type_spec<unsigned short>) {
    return to_number<unsigned short>(v);
}
int convert_variant(const variant& v, type_spec<int>) {
    return to_number<int>(v);
}
unsigned int convert_variant(const variant& v, type_spec<unsigned int>) {
    return to_number<unsigned int>(v);
}
long convert_variant(const variant& v, type_spec<long>) {
    return to_number<long>(v);
}
unsigned long convert_variant(const variant& v, type_spec<unsigned long>) {
    return to_number<unsigned long>(v);
}
long long convert_variant(const variant& v, type_spec<long long>) {
    return to_number<long long>(v);
}
unsigned long long convert_variant(const variant& v, type_spec<unsigned long long>) {
    return to_number<unsigned long long>(v);
}
float convert_variant(const variant& v, type_spec<float>) {
    return to_number<float>(v);
}
double convert_variant(const variant& v, type_spec<double>) {
    return to_number<double>(v);
}

JSObjectPtr convert_variant(const variant& v, type_spec<JSObjectPtr>) {
    return to_object<JSObject>(v);
}

JSAPIPtr convert_variant(const variant& v, type_spec<JSAPIPtr>) {
    return to_object<JSAPI>(v);
}

VariantList convert_variant(const variant& v, type_spec<VariantList>) {
    return to_array<VariantList>(v);
}

std::vector<unsigned long> convert_variant(const variant& v,
                                           type_spec<std::vector<unsigned long>>) {
    return to_array<std::vector<unsigned long>>(v);
}

std::vector<JSObjectPtr> convert_variant(const variant& v, type_spec<std::vector<JSObjectPtr>>) {
    return to_array<std::vector<JSObjectPtr>>(v);
}

VariantMap convert_variant(const variant& v, type_spec<VariantMap>) {
    if (v.is_of_type<VariantMap>()) return v.cast<VariantMap>();
    VariantMap values;
    JSObject::GetObjectValues(container_source(v), values);
    return values;
}

boost::logic::tribool convert_variant(const variant& v, type_spec<boost::logic::tribool>) {
    if (v.empty() || v.is_null()) return boost::logic::indeterminate;
    return v.convert_cast<bool>();
}

boost::optional<variant> convert_variant(const variant& v, type_spec<boost::optional<variant>>) {
    if (v.empty() || v.is_null()) return boost::none;
    return v;
}

}  // namespace conversion
}  // namespace variant_detail
}  // namespace PF
