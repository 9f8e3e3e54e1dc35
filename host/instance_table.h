#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/plugin_instance.h"

namespace tirov_host {

// The page's plug-in instances in document order. NPPs stay known after NPP_Destroy, so a
// later call naming one is told apart from a call naming an NPP that never was.
// Main thread only.
class instance_table {
public:
    enum class npp_state { live, destroyed, unknown };

    plugin_instance& add(const GumboNode* element, std::string mime_type);
    npp_state state_of(NPP npp) const;
    // Any state; null when unknown.
    plugin_instance* find(NPP npp) const;
    plugin_instance* for_element(const GumboNode* element) const;
    const std::vector<std::unique_ptr<plugin_instance>>& all() const { return m_instances; }

private:
    std::vector<std::unique_ptr<plugin_instance>> m_instances;
};

}  // namespace tirov_host
