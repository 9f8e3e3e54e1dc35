#pragma once

#include <duktape.h>

namespace tirov_host {

// The one place that owns the JavaScript engine's heap: created with a fatal-error handler that
// reports and aborts, destroyed (finalizers included) with the object.
//
// The engine reports script errors by unwinding with longjmp, which skips C++ destructors. So
// every engine call that can run script or throw (property access on page objects, calls,
// coercions) runs inside safe_call or a protected call, and native functions the engine calls
// throw only after their C++ locals are gone.
// Main thread only.
class duktape_context {
public:
    duktape_context();
    ~duktape_context();
    duktape_context(const duktape_context&) = delete;
    duktape_context& operator=(const duktape_context&) = delete;

    duk_context* get() const { return m_ctx; }

private:
    duk_context* m_ctx;
};

// Restores the value stack to its height at construction.
class duk_stack_guard {
public:
    explicit duk_stack_guard(duk_context* ctx) : m_ctx(ctx), m_top(duk_get_top(ctx)) {}
    ~duk_stack_guard() { duk_set_top(m_ctx, m_top); }
    duk_stack_guard(const duk_stack_guard&) = delete;
    duk_stack_guard& operator=(const duk_stack_guard&) = delete;

private:
    duk_context* m_ctx;
    duk_idx_t m_top;
};

// Runs `body` with the top `nargs` values as its arguments, catching what it throws: true with
// `nrets` results on the stack, or false with the error in their place.
bool safe_call(duk_context* ctx, duk_safe_call_function body, void* data, duk_idx_t nargs,
               duk_idx_t nrets);

}  // namespace tirov_host
