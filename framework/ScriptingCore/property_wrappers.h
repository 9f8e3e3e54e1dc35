#pragma once

// Typed getters and setters as script properties: a getter returning a script value and a
// setter taking one. A read-only property accepts assignments and ignores them.

#include <boost/function.hpp>
#include <type_traits>

#include "ScriptingCore/converters.h"
#include "ScriptingCore/method_wrappers.h"
#include "ScriptingCore/variant.h"

namespace PF {

// One property as a member table stores it.
struct PropertyFunctors {
    typedef boost::function<variant()> GetFunctor;
    typedef boost::function<void(const variant&)> SetFunctor;

    PropertyFunctors() {}
    PropertyFunctors(const GetFunctor& getter, const SetFunctor& setter)
        : get(getter), set(setter) {}
    PropertyFunctors(const PropertyFunctors& other) = default;
    PropertyFunctors& operator=(const PropertyFunctors& other) = default;

    GetFunctor get;
    SetFunctor set;
};

namespace detail {
namespace properties {

// The setter of every read-only property.
inline void dummySetter(const variant&) {}

template <class C, class R, class F>
PropertyFunctors::GetFunctor bind_getter(C* instance, F getter) {
    return [instance, getter]() {
        return methods::wrap_result<R>([&] { return (instance->*getter)(); });
    };
}

// The value converts before the setter runs; a value that does not convert is refused with
// invalid_arguments naming both types, and the setter is not called.
template <class C, class S>
PropertyFunctors::SetFunctor bind_setter(C* instance, void (C::*setter)(S)) {
    return [instance, setter](const variant& value) {
        (instance->*setter)(converter<std::decay_t<S>>::convert(value));
    };
}

}  // namespace properties
}  // namespace detail

// A read-only property over instance->getter. The instance must outlive the member table that
// holds the property.
template <class T, class C, class R>
PropertyFunctors make_property(T* instance, R (C::*getter)()) {
    return PropertyFunctors(detail::properties::bind_getter<C, R>(instance, getter),
                            &detail::properties::dummySetter);
}
template <class T, class C, class R>
PropertyFunctors make_property(T* instance, R (C::*getter)() const) {
    return PropertyFunctors(detail::properties::bind_getter<const C, R>(instance, getter),
                            &detail::properties::dummySetter);
}

// A read-write property over instance->getter and instance->setter.
template <class T, class C, class R, class S>
PropertyFunctors make_property(T* instance, R (C::*getter)(), void (C::*setter)(S)) {
    return PropertyFunctors(detail::properties::bind_getter<C, R>(instance, getter),
                            detail::properties::bind_setter<C, S>(instance, setter));
}
template <class T, class C, class R, class S>
PropertyFunctors make_property(T* instance, R (C::*getter)() const, void (C::*setter)(S)) {
    return PropertyFunctors(detail::properties::bind_getter<const C, R>(instance, getter),
                            detail::properties::bind_setter<C, S>(instance, setter));
}

}  // namespace PF
