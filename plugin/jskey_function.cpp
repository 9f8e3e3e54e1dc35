/*
 * Turns a callback into an apply call on the function host and queues the key's release on
 * destruction. The shared pointer keeps that host alive until then, even when the page has
 * installed another.
 */
#include "plugin/jskey_function.h"

#include <exception>

#include "core/util/log.h"

namespace tirov {

jskey_function::jskey_function(const jskey_funchost_base::ptr& funchost, const std::string& key)
    : m_funchost(funchost), m_key(key) {}

jskey_function::~jskey_function() {
    // An exception leaving a destructor would terminate the process.
    try {
        m_funchost->release_async(PF::VariantList{m_key});
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("release of jskey %1% dropped: %2%") % m_key % e.what());
    } catch (...) {
        TIROV_LOG_ERROR(boost::format("release of jskey %1% dropped") % m_key);
    }
}

PF::VariantList jskey_function::apply_arguments(const PF::VariantList& args) const {
    // The arguments stay one nested list: key "k" with 1 and 2 gives ["k", [1, 2]], not ["k", 1,
    // 2].
    return PF::VariantList{m_key, args};
}

PF::variant jskey_function::invoke(const PF::VariantList& args) {
    return m_funchost->apply(apply_arguments(args));
}

void jskey_function::invoke_async(const PF::VariantList& args) {
    try {
        m_funchost->apply_async(apply_arguments(args));
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("callback of jskey %1% dropped: %2%") % m_key % e.what());
    } catch (...) {
        TIROV_LOG_ERROR(boost::format("callback of jskey %1% dropped") % m_key);
    }
}

}  // namespace tirov
