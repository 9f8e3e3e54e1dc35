#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "npapi/npapi_runtime.h"

namespace tirov_host {

// Who made an object: the page (a script value the host handed to the module, of the host's
// own class) or the plug-in (made with NPN_CreateObject).
enum class object_kind { page, plugin };

// One live script object. Its references are counted apart by holder: the module's (results
// and NPN_RetainObject) and the host's (script proxies, the call in progress), so that a
// release by the module of a reference it does not hold is caught before it frees what the
// host still uses. The object's referenceCount is kept at the sum.
struct object_record {
    NPObject* object = nullptr;
    object_kind kind = object_kind::page;
    NPP npp = nullptr;           // the instance it belongs to; null: none
    uint32_t module_refs = 0;
    uint32_t host_refs = 0;
    bool invalidated = false;    // its instance was destroyed
    // The engine's object for it (page kind: the script value; plug-in kind: its proxy, null
    // until page script sees it), kept alive under `stash_key` in the engine's stash.
    void* script_object = nullptr;
    void* proxy_target = nullptr;  // plug-in kind: the object behind the proxy
    uint32_t stash_key = 0;
};

// The registry of live script objects. An object is freed when its last reference goes: a
// plug-in object through its class's deallocate entry, a page object through the release hook
// (which drops the script value). Pointers of freed objects are remembered, so that a later use
// is reported as the use of a deallocated object, never dereferenced.
// Main thread only.
class object_registry {
public:
    enum class holder { module, host };

    object_registry() = default;
    ~object_registry();  // frees the page objects still held (the host's memory) and nothing else
    object_registry(const object_registry&) = delete;
    object_registry& operator=(const object_registry&) = delete;

    // Called for a page object just before its memory goes.
    void set_page_release(std::function<void(object_record&)> release) {
        m_page_release = std::move(release);
    }

    object_record& add(NPObject* object, object_kind kind, NPP npp, holder first_holder);
    // Null when `object` is not a live object.
    object_record* find(const NPObject* object) const;
    bool was_deallocated(const NPObject* object) const { return m_freed.count(object) != 0; }

    void retain(object_record& record, holder by);
    // False (nothing changed) when `by` holds no reference. Frees the object on its last one.
    bool release(object_record& record, holder by);
    // Moves one reference from one holder to the other (a result handed over). False when
    // `from` holds none.
    bool hand_over(object_record& record, holder from, holder to);

    std::vector<object_record*> of_instance(NPP npp) const;
    std::vector<object_record*> live() const;

private:
    void update_count(object_record& record);
    void deallocate(object_record& record);

    std::unordered_map<const NPObject*, std::unique_ptr<object_record>> m_live;
    std::unordered_set<const NPObject*> m_freed;
    std::function<void(object_record&)> m_page_release;
};

}  // namespace tirov_host
