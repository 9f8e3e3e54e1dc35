/*
 * Gives script values a form the module can hold: wrap makes an NPObject for a value, and push
 * puts the value back on the engine's stack. Three things must agree for each wrapped value: the
 * registry's record, the entry in m_identity and the stash entry that keeps the value from being
 * collected. release undoes the last two, either when the registry frees the object or earlier
 * through invalidate. The class entries look up the record and the identifier, then pass the call
 * to page_access.
 */
#include "host/page_objects.h"

#include "host/browser.h"
#include "host/engine_stash.h"

namespace tirov_host {

namespace {

// The host's class. The module reaches page objects through the browser's entries; a module
// that calls the class entries directly gets the same answers, for the object's instance.
object_record* page_record(NPObject* object) {
    // The lookup gives null for an object that is no longer live, and each class entry then
    // answers false.
    return browser::current().objects().find(object);
}

bool has_method(NPObject* object, NPIdentifier name) {
    browser& b = browser::current();
    object_record* record = page_record(object);
    const identifier* id = b.ids().find(name);
    // The tests run left to right, so nothing is dereferenced until both the object and the
    // identifier are known. The other entries that take a name work the same way.
    return record && id && b.access().has_method(*record, *id);
}

bool invoke(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count,
            NPVariant* result) {
    browser& b = browser::current();
    object_record* record = page_record(object);
    const identifier* id = b.ids().find(name);
    return record && id && b.access().invoke(*record, *id, args, count, result);
}

bool invoke_default(NPObject* object, const NPVariant* args, uint32_t count, NPVariant* result) {
    object_record* record = page_record(object);
    return record && browser::current().access().invoke_default(*record, args, count, result);
}

bool has_property(NPObject* object, NPIdentifier name) {
    browser& b = browser::current();
    object_record* record = page_record(object);
    const identifier* id = b.ids().find(name);
    return record && id && b.access().has_property(*record, *id);
}

bool get_property(NPObject* object, NPIdentifier name, NPVariant* result) {
    browser& b = browser::current();
    object_record* record = page_record(object);
    const identifier* id = b.ids().find(name);
    return record && id && b.access().get_property(*record, *id, result);
}

bool set_property(NPObject* object, NPIdentifier name, const NPVariant* value) {
    browser& b = browser::current();
    object_record* record = page_record(object);
    const identifier* id = b.ids().find(name);
    return record && id && b.access().set_property(*record, *id, *value);
}

bool remove_property(NPObject* object, NPIdentifier name) {
    browser& b = browser::current();
    object_record* record = page_record(object);
    const identifier* id = b.ids().find(name);
    return record && id && b.access().remove_property(*record, *id);
}

bool enumerate(NPObject* object, NPIdentifier** names, uint32_t* count) {
    object_record* record = page_record(object);
    return record && browser::current().access().enumerate(*record, names, count);
}

bool construct(NPObject* object, const NPVariant* args, uint32_t count, NPVariant* result) {
    object_record* record = page_record(object);
    return record && browser::current().access().construct(*record, args, count, result);
}

// The entries are matched by position, so their order must stay that of NPClass. The third null is
// the invalidate entry.
NPClass g_page_class = {NP_CLASS_STRUCT_VERSION,
                        nullptr,  // made by the host only
                        nullptr,  // freed by the registry on the last release
                        nullptr,  has_method,   invoke,          invoke_default, has_property,
                        get_property, set_property, remove_property, enumerate,      construct};

}  // namespace

NPClass* page_objects::page_class() { return &g_page_class; }

page_objects::page_objects(browser& owner) : m_browser(owner) {
    // The hook holds this, so this object must still exist whenever the registry frees a page
    // object through a release.
    m_browser.objects().set_page_release([this](object_record& record) { release(record); });
}

object_record& page_objects::wrap(duk_idx_t index, NPP npp, object_registry::holder by) {
    duk_context* ctx = m_browser.js();
    // The value must be one the engine keeps on its heap, such as an object; for a number or a
    // boolean this pointer is null.
    void* value = duk_get_heapptr(ctx, index);
    // The key pairs the instance with the value. Wrapping one value twice for one instance gives
    // the same NPObject with one more reference, so the module can compare pointers; another
    // instance gets an object of its own.
    const auto found = m_identity.find({npp, value});
    if (found != m_identity.end()) {
        // find cannot give null here, because release takes the entry out of m_identity when the
        // object is freed.
        object_record& record = *m_browser.objects().find(found->second);
        m_browser.objects().retain(record, by);
        return record;
    }
    auto* object = new NPObject{page_class(), 0};
    object_record& record = m_browser.objects().add(object, object_kind::page, npp, by);
    record.script_object = value;
    record.stash_key = m_next_key++;
    duk_dup(ctx, index);
    // The raw pointer in script_object does not keep the value alive. Without the stash entry the
    // engine could collect it, and push would use a dead pointer, or a new value at the same
    // address would be taken for the old one.
    stash_put(ctx, stash_area::page_values, record.stash_key);
    m_identity.emplace(std::make_pair(npp, value), object);
    return record;
}

// Exactly one value is pushed in either case, so callers can count on their stack positions. A
// record that has been released or invalidated gives undefined.
void page_objects::push(const object_record& record) {
    if (record.script_object)
        duk_push_heapptr(m_browser.js(), record.script_object);
    else
        duk_push_undefined(m_browser.js());
}

void page_objects::invalidate(object_record& record) {
    record.invalidated = true;
    // Only the script value goes now. The NPObject and its counts stay until the last reference is
    // released, so pointers the module still holds remain known to the registry.
    release(record);
}

void page_objects::release(object_record& record) {
    // The registry's hook calls this again when an invalidated object is finally freed; the second
    // call finds nothing to do.
    if (!record.script_object) return;
    // The entry is found by script_object, so it must be erased before that field is cleared. The
    // stash entry goes last, when nothing here refers to the value any more and the engine may
    // collect it.
    m_identity.erase({record.npp, record.script_object});
    record.script_object = nullptr;
    stash_remove(m_browser.js(), stash_area::page_values, record.stash_key);
}

}  // namespace tirov_host
