#pragma once

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <utility>

namespace PF {

// One call packaged to run on another thread (the browser's main thread): the bound call, with
// copies of all its arguments, and the result it gives. Owned by shared pointers, so the result
// lives here, not on the stack of a caller that may have stopped waiting for it.
class FunctorCall : private boost::noncopyable {
public:
    virtual ~FunctorCall();
    // Runs the bound call on this thread; what it throws passes on.
    virtual void call() = 0;
};

namespace detail {

// The trace line of a packaged call that goes ("non-void" when it kept a result). Never throws.
void logFunctorCallDestroyed(bool keptResult) noexcept;

}  // namespace detail

// A call of Functor, which returns RT, that also keeps an object of class C alive while it is
// packaged (C is bool when it keeps nothing). Made with boost::make_shared.
template <class Functor, class C, class RT>
class FunctorCallImpl : public FunctorCall {
public:
    explicit FunctorCallImpl(const Functor& func) : m_func(func), m_result() {}
    FunctorCallImpl(const boost::shared_ptr<C>& reference, const Functor& func)
        : m_reference(reference), m_func(func), m_result() {}
    ~FunctorCallImpl() override { detail::logFunctorCallDestroyed(true); }

    void call() override { m_result = m_func(); }
    // The result, once the call has run; default-made before. Taken once.
    RT takeResult() { return std::move(m_result); }

private:
    boost::shared_ptr<C> m_reference;
    Functor m_func;
    RT m_result;
};

template <class Functor, class C>
class FunctorCallImpl<Functor, C, void> : public FunctorCall {
public:
    explicit FunctorCallImpl(const Functor& func) : m_func(func) {}
    FunctorCallImpl(const boost::shared_ptr<C>& reference, const Functor& func)
        : m_reference(reference), m_func(func) {}
    ~FunctorCallImpl() override { detail::logFunctorCallDestroyed(false); }

    void call() override { m_func(); }
    void takeResult() {}

private:
    boost::shared_ptr<C> m_reference;  // released after the bound call
    Functor m_func;
};

}  // namespace PF
