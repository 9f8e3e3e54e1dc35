#pragma once

#include <boost/noncopyable.hpp>
#include <cstddef>
#include <vector>

#include "npapi/npapi_runtime.h"

namespace PF {
namespace Npapi {

class NpapiBrowserHost;

// Browser values this side owns (converted arguments, a browser's result): each starts Void
// and is given back to the browser (ReleaseVariantValue) when the holder goes, whatever path
// the caller leaves by. A value handed over or released early is set Void.
// Main thread only.
class ScopedNPVariants : private boost::noncopyable {
public:
    ScopedNPVariants(const NpapiBrowserHost& host, std::size_t count);
    ~ScopedNPVariants();

    NPVariant* data() { return m_values.data(); }
    NPVariant& operator[](std::size_t i) { return m_values[i]; }
    std::size_t size() const { return m_values.size(); }
    // Gives one value back now.
    void release(std::size_t i);

private:
    const NpapiBrowserHost& m_host;
    std::vector<NPVariant> m_values;
};

}  // namespace Npapi
}  // namespace PF
