/*
 * Maps each object's address to a heap-allocated record and settles when the object dies. add
 * enters an object with one reference, retain, release and hand_over change the two counts, and
 * the release that brings both to zero goes on to deallocate. The table owns the records, so the
 * references and pointers given out hold until that last release.
 */
#include "host/object_registry.h"

#include <cstdlib>

namespace tirov_host {

object_registry::~object_registry() {
    // The release hook is not called here, so destruction needs nothing from the hook's owner.
    for (const auto& entry : m_live)
        if (entry.second->kind == object_kind::page) delete entry.second->object;
}

object_record& object_registry::add(NPObject* object, object_kind kind, NPP npp,
                                    holder first_holder) {
    auto record = std::make_unique<object_record>();
    record->object = object;
    record->kind = kind;
    record->npp = npp;
    (first_holder == holder::module ? record->module_refs : record->host_refs) = 1;
    object->referenceCount = 1;
    // An allocator may reuse a freed address; left in m_freed, the new object would count as
    // deallocated.
    m_freed.erase(object);  // the address is in use again
    object_record& added = *record;
    m_live[object] = std::move(record);
    return added;
}

object_record* object_registry::find(const NPObject* object) const {
    const auto found = m_live.find(object);
    return found == m_live.end() ? nullptr : found->second.get();
}

void object_registry::update_count(object_record& record) {
    record.object->referenceCount = record.module_refs + record.host_refs;
}

void object_registry::retain(object_record& record, holder by) {
    ++(by == holder::module ? record.module_refs : record.host_refs);
    update_count(record);
}

bool object_registry::release(object_record& record, holder by) {
    uint32_t& refs = by == holder::module ? record.module_refs : record.host_refs;
    // The counts are unsigned, so this keeps them from wrapping. With one reference each, a second
    // module release returns false and referenceCount stays 1.
    if (refs == 0) return false;
    --refs;
    update_count(record);
    // After this call the record is gone; callers must not touch it again.
    if (record.module_refs == 0 && record.host_refs == 0) deallocate(record);
    return true;
}

bool object_registry::hand_over(object_record& record, holder from, holder to) {
    uint32_t& source = from == holder::module ? record.module_refs : record.host_refs;
    if (source == 0) return false;
    --source;
    ++(to == holder::module ? record.module_refs : record.host_refs);
    // The sum is unchanged, so referenceCount needs no update and nothing can be freed.
    return true;
}

void object_registry::deallocate(object_record& record) {
    // Out of the table first: the deallocate entry may release further objects.
    NPObject* object = record.object;
    const auto found = m_live.find(object);
    std::unique_ptr<object_record> owned = std::move(found->second);
    m_live.erase(found);
    m_freed.insert(object);

    if (owned->kind == object_kind::page) {
        if (m_page_release) m_page_release(*owned);
        delete object;
    } else if (object->_class && object->_class->deallocate) {
        object->_class->deallocate(object);
    } else {
        std::free(object);  // the default deallocation matches the default allocation
    }
}

std::vector<object_record*> object_registry::of_instance(NPP npp) const {
    std::vector<object_record*> records;
    for (const auto& entry : m_live)
        if (entry.second->npp == npp) records.push_back(entry.second.get());
    return records;
}

std::vector<object_record*> object_registry::live() const {
    std::vector<object_record*> records;
    for (const auto& entry : m_live) records.push_back(entry.second.get());
    return records;
}

}  // namespace tirov_host
