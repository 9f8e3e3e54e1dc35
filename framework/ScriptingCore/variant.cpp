#include "ScriptingCore/variant.h"

#include <cstring>

namespace PF {

bool variant::operator<(const variant& rhs) const {
    const std::type_info& lhs_type = get_type();
    const std::type_info& rhs_type = rhs.get_type();
    if (lhs_type == rhs_type) return m_lessthan(m_value, rhs.m_value);
    return std::strcmp(lhs_type.name(), rhs_type.name()) < 0;
}

namespace variant_detail {
namespace conversion {

namespace {
// The variant holding exactly value.
template <class T>
variant stored(const T& value) {
    variant v;
    v.assign<T>(value);
    return v;
}
}  // namespace

// A null C string has no text to copy; it is script null rather than a crash.
variant make_variant(const char* text) {
    if (!text) return stored(null());
    return stored(std::string(text));
}

variant make_variant(const wchar_t* text) {
    if (!text) return stored(null());
    return stored(std::wstring(text));
}

variant make_variant(const boost::logic::tribool& value) {
    return stored(bool(value == true));
}

}  // namespace conversion
}  // namespace variant_detail

}  // namespace PF
