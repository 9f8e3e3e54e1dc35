#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

#include <duktape.h>

#include "host/object_registry.h"

namespace tirov_host {

class browser;

// Script values handed to the module: each object, array or function of the page becomes one
// NPObject of the host's class per instance, the same NPObject for as long as the module holds
// it. The script value is kept in the engine's stash while the NPObject lives; when the
// instance is destroyed the value is dropped and the NPObject answers nothing any more.
// Main thread only.
class page_objects {
public:
    explicit page_objects(browser& owner);
    page_objects(const page_objects&) = delete;
    page_objects& operator=(const page_objects&) = delete;

    // The page object for the object at `index`, with one more reference for `by`.
    object_record& wrap(duk_idx_t index, NPP npp, object_registry::holder by);
    // Pushes the script value of a live page object, undefined for an invalidated one.
    void push(const object_record& record);
    // Its instance is gone: the script value goes, the NPObject stays while it is held.
    void invalidate(object_record& record);

    static NPClass* page_class();

private:
    void release(object_record& record);  // the registry's hook for a freed page object

    struct key_hash {
        std::size_t operator()(const std::pair<NPP, void*>& key) const {
            return std::hash<void*>()(key.first) ^ (std::hash<void*>()(key.second) << 1);
        }
    };

    browser& m_browser;
    std::unordered_map<std::pair<NPP, void*>, NPObject*, key_hash> m_identity;
    uint32_t m_next_key = 1;
};

}  // namespace tirov_host
