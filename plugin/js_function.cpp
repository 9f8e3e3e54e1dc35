/*
 * Forwards calls to the page function's object handle under an empty member name, which calls the
 * object itself; only the queued form catches what the handle raises.
 */
#include "plugin/js_function.h"

#include <exception>

#include "core/util/log.h"

namespace tirov {

js_function::js_function(const PF::JSObjectPtr& func) : m_function(func) {}

bool js_function::callable(const PF::JSObjectPtr& func) {
    // The handle is tested first, so an empty one gives false without being dereferenced.
    return func && func->HasMethod("apply");
}

PF::variant js_function::invoke(const PF::VariantList& args) {
    return m_function->Invoke("", args);
}

void js_function::invoke_async(const PF::VariantList& args) {
    try {
        m_function->InvokeAsync("", args);
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("callback dropped: %1%") % e.what());
    } catch (...) {
        TIROV_LOG_ERROR("callback dropped");
    }
}

}  // namespace tirov
