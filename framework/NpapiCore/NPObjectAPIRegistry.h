#pragma once

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <cstddef>
#include <vector>

namespace PF {
namespace Npapi {

class NPObjectAPI;
typedef boost::shared_ptr<NPObjectAPI> NPObjectAPIPtr;

// The page-object handles one instance's host has made, held weakly. When the instance goes,
// the browser objects behind the handles still held elsewhere (a callback kept by a worker that
// cannot end) are given back: what the holder keeps is an empty handle, and nothing of the page
// stays with the module after the instance.
//
// Threads: the browser's main thread only, which makes the handles and releases their objects;
// the handles themselves may be let go of on any thread.
class NPObjectAPIRegistry : private boost::noncopyable {
public:
    // Keeps track of a new handle; handles that have gone are forgotten now and then, so the
    // list stays within twice the handles alive.
    void add(const NPObjectAPIPtr& handle);
    // Releases the browser object of every handle still alive and forgets them all.
    void releaseAll() noexcept;

    // Handles listed, gone ones included until they are forgotten.
    std::size_t size() const { return m_handles.size(); }

private:
    static constexpr std::size_t minimumPrune = 64;

    std::vector<boost::weak_ptr<NPObjectAPI>> m_handles;
    std::size_t m_pruneAt = minimumPrune;
};

}  // namespace Npapi
}  // namespace PF
