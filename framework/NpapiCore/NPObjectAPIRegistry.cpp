#include "NpapiCore/NPObjectAPIRegistry.h"

#include <algorithm>

#include "NpapiCore/NPObjectAPI.h"

namespace PF {
namespace Npapi {

void NPObjectAPIRegistry::add(const NPObjectAPIPtr& handle) {
    if (m_handles.size() >= m_pruneAt) {
        m_handles.erase(
            std::remove_if(m_handles.begin(), m_handles.end(),
                           [](const boost::weak_ptr<NPObjectAPI>& h) { return h.expired(); }),
            m_handles.end());
        m_pruneAt = std::max(minimumPrune, 2 * m_handles.size());
    }
    m_handles.push_back(handle);
}

void NPObjectAPIRegistry::releaseAll() noexcept {
    // Taken out first: a release may run module code (an own object's last reference).
    std::vector<boost::weak_ptr<NPObjectAPI>> handles;
    handles.swap(m_handles);
    m_pruneAt = minimumPrune;
    for (const boost::weak_ptr<NPObjectAPI>& weak : handles) {
        // Held while it releases: a worker that lets go meanwhile leaves the last reference here.
        if (const NPObjectAPIPtr handle = weak.lock()) handle->releaseObject();
    }
}

}  // namespace Npapi
}  // namespace PF
