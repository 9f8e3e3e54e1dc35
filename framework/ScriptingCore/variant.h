#pragma once

#include <boost/any.hpp>
#include <boost/logic/tribool.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "ScriptingCore/script_error.h"

namespace PF {

class JSAPI;
class JSObject;
typedef boost::shared_ptr<JSAPI> JSAPIPtr;
typedef boost::weak_ptr<JSAPI> JSAPIWeakPtr;
typedef boost::shared_ptr<JSObject> JSObjectPtr;

class variant;
typedef std::vector<variant> VariantList;
typedef std::map<std::string, variant> VariantMap;

namespace variant_detail {

// Script null.
struct null {};
// Script undefined. A variant that holds nothing at all counts as empty too.
struct empty {};

inline bool operator<(const null&, const null&) {
    return false;
}
inline bool operator<(const empty&, const empty&) {
    return false;
}

// The ordering of one held type; only called with two values of that type.
template <class T>
bool lessthan(const boost::any& lhs, const boost::any& rhs) {
    return boost::any_cast<const T&>(lhs) < boost::any_cast<const T&>(rhs);
}

// The argument types that are never stored as they are (see make_variant).
template <class T>
struct is_normalised
    : std::integral_constant<bool, std::is_same<T, const char*>::value ||
                                       std::is_same<T, char*>::value ||
                                       std::is_same<T, const wchar_t*>::value ||
                                       std::is_same<T, wchar_t*>::value ||
                                       std::is_same<T, boost::logic::tribool>::value> {};
// (The two handle types are named first: JSObject may still be incomplete here.)
template <class T>
struct is_normalised<boost::shared_ptr<T>>
    : std::disjunction<std::is_same<T, JSObject>, std::is_same<T, JSAPI>,
                       std::is_base_of<JSAPI, T>> {};

namespace conversion {

// Selects the conversion routine by the wanted type (see variant_conversions.h).
template <class T>
struct type_spec {};

// What is actually stored for the arguments that are never held as they are.
variant make_variant(const char* text);
variant make_variant(const wchar_t* text);
variant make_variant(const boost::logic::tribool& value);
template <class T>
variant make_variant(const boost::shared_ptr<T>& object);

}  // namespace conversion
}  // namespace variant_detail

// The dynamically typed script value. Holds one copy of a value of any copyable, ordered type
// together with that type's ordering, so variants compare and serve as map keys without knowing
// what they hold. Null and empty are distinct states and never turn into each other.
class variant {
public:
    typedef bool (*lessthan_function)(const boost::any&, const boost::any&);

    variant() : m_lessthan(&lessthan_default) {}

    template <class T>
    variant(const T& value) : m_lessthan(&lessthan_default) {  // NOLINT: implicit by design
        assign(value);
    }

    template <class T>
    variant& operator=(const T& value) {
        return assign(value);
    }

    template <class T>
    variant& assign(const T& value) {
        // An explicit assign<T> lands here too: C strings, tribools and object handles still go
        // to the overloads below, so they are stored in their normal form.
        if constexpr (variant_detail::is_normalised<T>::value) {
            return assign(value);
        } else {
            return store(value);
        }
    }
    variant& assign(const variant& other) { return *this = other; }
    // Takes a text over without copying it (a long server answer, say).
    variant& assign(std::string&& text) {
        boost::any held(std::move(text));
        m_value.swap(held);
        m_lessthan = &variant_detail::lessthan<std::string>;
        return *this;
    }
    variant& assign(const char* text) {
        return *this = variant_detail::conversion::make_variant(text);
    }
    variant& assign(char* text) { return assign(static_cast<const char*>(text)); }
    template <std::size_t N>
    variant& assign(const char (&text)[N]) {
        return assign(static_cast<const char*>(text));
    }
    variant& assign(const wchar_t* text) {
        return *this = variant_detail::conversion::make_variant(text);
    }
    variant& assign(wchar_t* text) { return assign(static_cast<const wchar_t*>(text)); }
    template <std::size_t N>
    variant& assign(const wchar_t (&text)[N]) {
        return assign(static_cast<const wchar_t*>(text));
    }
    variant& assign(const boost::logic::tribool& value) {
        return *this = variant_detail::conversion::make_variant(value);
    }
    // Handles of scriptable objects are stored as JSObjectPtr or JSAPIPtr, a null one as null.
    // (No plain overloads for the two handle types: choosing between them would test the
    // handles' convertibility while JSObject may still be incomplete, and boost caches that.)
    template <class T>
    variant& assign(const boost::shared_ptr<T>& object) {
        if constexpr (std::is_same<T, JSObject>::value || std::is_same<T, JSAPI>::value) {
            if (!object) return store(variant_detail::null());
            return store(object);
        } else if constexpr (std::is_base_of<JSAPI, T>::value) {
            return *this = variant_detail::conversion::make_variant(object);
        } else {
            return store(object);
        }
    }

    // Values of one type compare by that type's ordering; values of different types by the
    // run-time names of their types, so each type forms one block.
    bool operator<(const variant& rhs) const;

    // Run-time type of the held value; typeid(void) when nothing is held.
    const std::type_info& get_type() const { return m_value.type(); }

    template <class T>
    bool is_of_type() const {
        return get_type() == typeid(T);
    }

    // Undefined: holds nothing or the empty tag.
    bool empty() const { return m_value.empty() || is_of_type<variant_detail::empty>(); }
    bool is_null() const { return is_of_type<variant_detail::null>(); }

    // Strict extraction: the held value when it is exactly a T, else bad_variant_cast.
    template <class T>
    T cast() const {
        if (!is_of_type<T>()) throw bad_variant_cast(get_type(), typeid(T));
        return boost::any_cast<T>(m_value);
    }

    // Converting extraction (variant_conversions.h). Never changes the variant.
    template <class T>
    T convert_cast() const;

    // Whether the held value is a T or converts to one.
    template <class T>
    bool can_be_type() const {
        if (is_of_type<T>()) return true;
        try {
            convert_cast<T>();
            return true;
        } catch (...) {
            return false;
        }
    }

    static bool lessthan_default(const boost::any&, const boost::any&) { return false; }

private:
    // The new value is built before the old one is released, so a failed copy changes nothing.
    template <class T>
    variant& store(const T& value) {
        boost::any held(value);
        m_value.swap(held);
        m_lessthan = &variant_detail::lessthan<T>;
        return *this;
    }

    boost::any m_value;
    lessthan_function m_lessthan;
};

// Equivalence under the ordering: neither sorts before the other.
inline bool operator==(const variant& lhs, const variant& rhs) {
    return !(lhs < rhs) && !(rhs < lhs);
}
inline bool operator!=(const variant& lhs, const variant& rhs) {
    return !(lhs == rhs);
}

namespace variant_detail {
namespace conversion {

// A handle to any scriptable-object class: stored as JSObjectPtr for page objects, as JSAPIPtr
// for the plug-in's own objects, as null when empty.
template <class T>
variant make_variant(const boost::shared_ptr<T>& object) {
    if constexpr (std::is_same<T, JSObject>::value || std::is_same<T, JSAPI>::value) {
        return variant(object);
    } else if constexpr (std::is_base_of<JSObject, T>::value) {
        return variant(JSObjectPtr(object));
    } else {
        static_assert(std::is_base_of<JSAPI, T>::value, "only scriptable-object handles");
        return variant(JSAPIPtr(object));
    }
}

}  // namespace conversion
}  // namespace variant_detail

}  // namespace PF

#include "ScriptingCore/variant_conversions.h"
