/*
 * Ties the Duktape heap's lifetime to a C++ object and reduces the engine's protected-call status
 * to a bool.
 */
#include "host/duktape_context.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tirov_host {

namespace {

void fatal(void*, const char* message) {
    std::fprintf(stderr, "tirov_host: fatal script engine error: %s\n",
                 message ? message : "(no message)");
    // Duktape requires that a fatal handler never return.
    std::abort();
}

}  // namespace

duktape_context::duktape_context()
    : m_ctx(duk_create_heap(nullptr, nullptr, nullptr, nullptr, fatal)) {
    // Throwing here means the destructor does not run, so it never sees a null heap.
    if (!m_ctx) throw std::runtime_error("cannot create the script engine's heap");
}

duktape_context::~duktape_context() { duk_destroy_heap(m_ctx); }

bool safe_call(duk_context* ctx, duk_safe_call_function body, void* data, duk_idx_t nargs,
               duk_idx_t nrets) {
    return duk_safe_call(ctx, body, data, nargs, nrets) == DUK_EXEC_SUCCESS;
}

}  // namespace tirov_host
