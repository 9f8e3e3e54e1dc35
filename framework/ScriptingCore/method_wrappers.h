#pragma once

// Typed member functions as script methods: each becomes one function from the whole argument
// list of a script call to one script value. Arguments convert in parameter order through the
// argument converters; the member function runs only once every argument has converted.

#include <boost/function.hpp>
#include <cstddef>
#include <string>
#include <type_traits>

#include "ScriptingCore/converters.h"
#include "ScriptingCore/script_error.h"
#include "ScriptingCore/variant.h"

namespace PF {

// A script method as a member table stores it.
typedef boost::function<variant(const VariantList&)> CallMethodFunctor;

namespace detail {
namespace methods {

// The last parameter, at position n (counted from 1): arguments beyond it are refused first.
template <class T>
T convertLastArgument(const VariantList& args, std::size_t n) {
    if (args.size() > n) {
        throw invalid_arguments("Too many arguments, expected " + std::to_string(n) + ".");
    }
    return convertArgumentSoft<T>(args, n);
}

// What call() returns, as a script value; a void function gives the empty value.
template <class R, class Call>
variant wrap_result(Call call) {
    if constexpr (std::is_void<R>::value) {
        call();
        return variant();
    } else {
        return variant(call());
    }
}

// One wrapper per parameter count; F is the member-function pointer type. A zero-parameter
// method ignores whatever arguments it is given.
template <class C, class R, class F>
struct method_wrapper0 {
    F f;
    variant operator()(C* instance, const VariantList&) const {
        return wrap_result<R>([&] { return (instance->*f)(); });
    }
};

template <class C, class R, class P1, class F>
struct method_wrapper1 {
    F f;
    variant operator()(C* instance, const VariantList& in) const {
        std::decay_t<P1> a1 = convertLastArgument<std::decay_t<P1>>(in, 1);
        return wrap_result<R>([&] { return (instance->*f)(a1); });
    }
};

template <class C, class R, class P1, class P2, class F>
struct method_wrapper2 {
    F f;
    variant operator()(C* instance, const VariantList& in) const {
        std::decay_t<P1> a1 = convertArgumentSoft<std::decay_t<P1>>(in, 1);
        std::decay_t<P2> a2 = convertLastArgument<std::decay_t<P2>>(in, 2);
        return wrap_result<R>([&] { return (instance->*f)(a1, a2); });
    }
};

template <class C, class R, class P1, class P2, class P3, class F>
struct method_wrapper3 {
    F f;
    variant operator()(C* instance, const VariantList& in) const {
        std::decay_t<P1> a1 = convertArgumentSoft<std::decay_t<P1>>(in, 1);
        std::decay_t<P2> a2 = convertArgumentSoft<std::decay_t<P2>>(in, 2);
        std::decay_t<P3> a3 = convertLastArgument<std::decay_t<P3>>(in, 3);
        return wrap_result<R>([&] { return (instance->*f)(a1, a2, a3); });
    }
};

template <class C, class R, class F, class... P>
struct wrapper_for;
template <class C, class R, class F>
struct wrapper_for<C, R, F> {
    typedef method_wrapper0<C, R, F> type;
};
template <class C, class R, class F, class P1>
struct wrapper_for<C, R, F, P1> {
    typedef method_wrapper1<C, R, P1, F> type;
};
template <class C, class R, class F, class P1, class P2>
struct wrapper_for<C, R, F, P1, P2> {
    typedef method_wrapper2<C, R, P1, P2, F> type;
};
template <class C, class R, class F, class P1, class P2, class P3>
struct wrapper_for<C, R, F, P1, P2, P3> {
    typedef method_wrapper3<C, R, P1, P2, P3, F> type;
};

// The wrapper bound to the object. It holds a plain pointer: the object owns the member table
// that holds the functor, so the functor never outlives it.
template <class C, class R, class F, class... P>
CallMethodFunctor bind_method(C* instance, F function) {
    static_assert(sizeof...(P) <= 3, "script methods take at most three parameters");
    const typename wrapper_for<C, R, F, P...>::type wrapper{function};
    return [wrapper, instance](const VariantList& args) { return wrapper(instance, args); };
}

}  // namespace methods
}  // namespace detail

// The script method over instance->function.
template <class T, class C, class R, class... P>
CallMethodFunctor make_method(T* instance, R (C::*function)(P...)) {
    return detail::methods::bind_method<C, R, R (C::*)(P...), P...>(instance, function);
}
template <class T, class C, class R, class... P>
CallMethodFunctor make_method(T* instance, R (C::*function)(P...) const) {
    return detail::methods::bind_method<const C, R, R (C::*)(P...) const, P...>(instance, function);
}

}  // namespace PF
