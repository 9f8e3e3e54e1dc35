/*
 * Fills an array of browser values with Void, then gives back through the host whatever they came
 * to own, one at a time or all at destruction.
 */
#include "NpapiCore/ScopedNPVariants.h"

#include "NpapiCore/NpapiBrowserHost.h"

namespace PF {
namespace Npapi {

ScopedNPVariants::ScopedNPVariants(const NpapiBrowserHost& host, std::size_t count)
    : m_host(host), m_values(count) {
    for (NPVariant& value : m_values) VOID_TO_NPVARIANT(value);
}

ScopedNPVariants::~ScopedNPVariants() {
    for (std::size_t i = 0; i < m_values.size(); ++i) release(i);
}

void ScopedNPVariants::release(std::size_t i) {
    NPVariant& value = m_values[i];
    // Only strings and objects own something.
    if (value.type == NPVariantType_String || value.type == NPVariantType_Object)
        m_host.ReleaseVariantValue(&value);
    // Void owns nothing, so releasing an index again, as the destructor does, gives nothing back
    // twice.
    VOID_TO_NPVARIANT(value);
}

}  // namespace Npapi
}  // namespace PF
