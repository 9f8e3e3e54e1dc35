/*
 * Keeps instances in the order they were added and finds them by linear search, by NPP or by
 * element. No method removes one, so pointers handed out last as long as the table.
 */
#include "host/instance_table.h"

namespace tirov_host {

plugin_instance& instance_table::add(const GumboNode* element, std::string mime_type) {
    // Numbers start at 1. Each instance has its own allocation, so growing the vector does not
    // move it.
    m_instances.push_back(std::make_unique<plugin_instance>(
        element, std::move(mime_type), static_cast<unsigned>(m_instances.size() + 1)));
    return *m_instances.back();
}

plugin_instance* instance_table::find(NPP npp) const {
    for (const auto& instance : m_instances)
        if (instance->npp() == npp) return instance.get();
    return nullptr;
}

instance_table::npp_state instance_table::state_of(NPP npp) const {
    const plugin_instance* instance = find(npp);
    // An instance still in the created state is reported as unknown, although find returns it.
    if (!instance || instance->current() == plugin_instance::state::created)
        return npp_state::unknown;
    return instance->current() == plugin_instance::state::live ? npp_state::live
                                                               : npp_state::destroyed;
}

plugin_instance* instance_table::for_element(const GumboNode* element) const {
    for (const auto& instance : m_instances)
        if (instance->element() == element) return instance.get();
    return nullptr;
}

}  // namespace tirov_host
