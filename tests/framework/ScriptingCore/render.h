/*
 * Turns variants, containers, handles and errors into short texts that the tests compare with
 * expected strings. render() is chosen by the static type, while describe() looks at the type a
 * variant holds at run time; they call each other, so nested lists and maps are written out in
 * full. ended() and outcome() run a call or a conversion and return either the value's text or the
 * error's, so success and failure fit in the same table column.
 */
#pragma once

// Canonical texts for conversion results, so that expected outcomes fit in tables.

#include <boost/logic/tribool.hpp>
#include <boost/optional.hpp>
#include <charconv>
#include <string>
#include <type_traits>
#include <vector>

#include "ScriptingCore/variant.h"
#include "fake_objects.h"

namespace pf_test {

// Declared early because the render() overloads for optionals, lists and maps call it, while its
// body below calls them.
std::string describe(const PF::variant& v);

// Adds no quotes; describe() does that for a string held in a variant.
inline std::string render(const std::string& s) {
    return s;
}
inline std::string render(bool b) {
    return b ? "true" : "false";
}

template <class T>
std::enable_if_t<std::is_integral<T>::value && !std::is_same<T, bool>::value, std::string> render(
    T n) {
    // Widening by signedness lets one template serve the integer widths without printing a large
    // unsigned value as negative.
    if constexpr (std::is_signed<T>::value) {
        return std::to_string(static_cast<long long>(n));
    } else {
        return std::to_string(static_cast<unsigned long long>(n));
    }
}

// Shortest text that reads back as the same value.
template <class T>
std::enable_if_t<std::is_floating_point<T>::value, std::string> render(T x) {
    char buf[64];
    // to_chars writes no terminating zero, so the string is built from the range up to r.ptr. A
    // whole number has no decimal point: 2.0 gives "2".
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

inline std::string render(const PF::JSAPIPtr& p) {
    if (!p) return "none";
    if (auto page = boost::dynamic_pointer_cast<fake_page_object>(p)) return "page:" + page->name();
    // fake_api derives from JSAPIAuto, so it has to be tried before the general case or it would
    // come out as "auto:".
    if (auto api = boost::dynamic_pointer_cast<fake_api>(p)) return "api:" + api->name();
    if (auto automatic = boost::dynamic_pointer_cast<PF::JSAPIAuto>(p)) {
        return "auto:" + automatic->ToString();
    }
    return "unknown";
}
inline std::string render(const PF::JSObjectPtr& p) {
    // The conversion to the base handle selects the overload above; without it this function would
    // call itself.
    return render(PF::JSAPIPtr(p));
}

inline std::string render(const boost::logic::tribool& t) {
    // Has to come first: an indeterminate tribool counts as false in a condition and would print
    // as "false".
    if (boost::logic::indeterminate(t)) return "indeterminate";
    return t ? "true" : "false";
}

inline std::string render(const boost::optional<PF::variant>& o) {
    // The prefix keeps a present null, "some:null", apart from an absent value.
    return o ? "some:" + describe(*o) : "none";
}

template <class T>
std::string render(const std::vector<T>& items) {
    std::string out = "[";
    for (const auto& item : items) {
        // The bracket is one character, so a longer text means an item came before and a comma is
        // due. An empty list gives "[]".
        if (out.size() > 1) out += ",";
        // Variants go through describe(), so the text "2" keeps its quotes and differs from the
        // number 2.
        if constexpr (std::is_same<T, PF::variant>::value) {
            out += describe(item);
        } else {
            out += render(item);
        }
    }
    return out + "]";
}

inline std::string render(const PF::VariantMap& items) {
    std::string out = "{";
    for (const auto& item : items) {
        if (out.size() > 1) out += ",";
        out += item.first + ":" + describe(item.second);
    }
    return out + "}";
}

// The held value with enough of its type to tell the tables' cases apart.
inline std::string describe(const PF::variant& v) {
    // A variant that holds nothing reports void, which is distinct from one that holds an empty
    // value, described next.
    if (v.get_type() == typeid(void)) return "nothing";
    if (v.is_of_type<PF::variant_detail::empty>()) return "empty";
    if (v.is_null()) return "null";
    // Each cast below asks for exactly the type just found, so no conversion takes place. Equal
    // numbers of different types still read alike: int 2 and double 2.0 both give "2".
    if (v.is_of_type<bool>()) return render(v.cast<bool>());
    if (v.is_of_type<int>()) return render(v.cast<int>());
    if (v.is_of_type<long>()) return render(v.cast<long>());
    if (v.is_of_type<unsigned long>()) return render(v.cast<unsigned long>());
    if (v.is_of_type<double>()) return render(v.cast<double>());
    if (v.is_of_type<std::string>()) return '"' + v.cast<std::string>() + '"';
    if (v.is_of_type<PF::VariantList>()) return render(v.cast<PF::VariantList>());
    if (v.is_of_type<PF::VariantMap>()) return render(v.cast<PF::VariantMap>());
    if (v.is_of_type<PF::JSObjectPtr>()) return render(v.cast<PF::JSObjectPtr>());
    if (v.is_of_type<PF::JSAPIPtr>()) return render(v.cast<PF::JSAPIPtr>());
    // If the object is already gone, lock() returns an empty handle and the text is "weak:none".
    if (v.is_of_type<PF::JSAPIWeakPtr>())
        return "weak:" + render(v.cast<PF::JSAPIWeakPtr>().lock());
    return std::string("?") + v.get_type().name();
}

// How a script call ended: the result described, or the error's kind and text.
template <class F>
std::string ended(F f) {
    // The handlers run from the specific kinds to the general ones; with script_error or
    // std::exception first, the narrower prefixes would be lost.
    try {
        return describe(f());
    } catch (const PF::invalid_arguments& e) {
        return std::string("invalid_arguments: ") + e.what();
    } catch (const PF::invalid_member& e) {
        return std::string("invalid_member: ") + e.what();
    } catch (const PF::object_invalidated& e) {
        return std::string("object_invalidated: ") + e.what();
    } catch (const PF::script_error& e) {
        return std::string("script_error: ") + e.what();
    } catch (const PF::bad_variant_cast& e) {
        return std::string("bad_variant_cast: ") + e.from + " to " + e.to;
    } catch (const std::exception& e) {
        return std::string("exception: ") + e.what();
    }
}

// A conversion's outcome: the rendered value, or "!<to>/<from>" with the failure's type names.
template <class T>
std::string outcome(const PF::variant& v) {
    // The wanted type comes first after the mark: the text "abc" asked for as an int gives
    // "!int/std::string".
    try {
        return render(v.convert_cast<T>());
    } catch (const PF::bad_variant_cast& e) {
        return std::string("!") + e.to + "/" + e.from;
    }
}

}  // namespace pf_test
