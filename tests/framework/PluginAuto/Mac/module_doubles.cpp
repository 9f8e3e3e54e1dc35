/*
 * Plays both neighbours of the module under test, the plug-in behind it and the browser in front
 * of it. The module gets its cores from the one factory behind getFactoryInstance, and calls the
 * browser through a table of functions that answer from, and count into, the fake_browser at
 * g_browser. Both are process-wide, so a test resets the factory first and keeps its fake_browser
 * alive as long as the module may call it.
 */
#include "module_doubles.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

PF::FactoryBasePtr getFactoryInstance() {
    static const boost::shared_ptr<module_test::test_factory> factory(
        new module_test::test_factory());
    return factory;
}

namespace module_test {

PF::JSAPIPtr test_core::createJSAPI() {
    if (fail_api) throw std::runtime_error("no root object today");
    if (null_api) return PF::JSAPIPtr();
    api = tirov_test::test_api::make();
    return api;
}

bool test_core::setReady() {
    if (on_ready) on_ready();
    if (fail_ready) throw std::runtime_error("not ready");
    return PF::PluginCore::setReady();
}

void test_core::SetHost(const PF::BrowserHostPtr& host) {
    given_host = host;
    PF::PluginCore::SetHost(host);
}

void test_core::SetWindow(PF::PluginWindow* window) {
    if (fail_window) throw std::runtime_error("no window today");
    PF::PluginCore::SetWindow(window);
}

void test_core::shutdown() {
    if (on_shutdown) on_shutdown();
}

namespace {

// The factory lets go of the last core once the tests have run, before the process's static
// objects go: after a complete shut-down the module's process-wide objects, which a core's host
// uses as it goes, are freed with them (as with the module's unload), and the factory, made
// before them, would go after them.
class release_last_core : public ::testing::Environment {
public:
    void TearDown() override { test_factory::get().reset(); }
};
::testing::Environment* const released = ::testing::AddGlobalTestEnvironment(new release_last_core);

}  // namespace

test_factory& test_factory::get() {
    return static_cast<test_factory&>(*getFactoryInstance());
}

// With make_plugin set, last_core stays as it was, so a test that supplies its own core must keep
// hold of it itself.
PF::PluginCorePtr test_factory::createPlugin(const std::string&) {
    if (make_plugin) return make_plugin();
    last_core = boost::make_shared<test_core>();
    return last_core;
}

void test_factory::reset() {
    fail_initialize = false;
    initialized = deinitialized = 0;
    parts.clear();
    on_initialize = nullptr;
    on_deinitialize = nullptr;
    make_plugin = nullptr;
    last_core.reset();
    log_methods.clear();
}

namespace {

// The table's functions are not handed the fake browser, so they find it here. It is null outside
// a fake_browser's life, and the functions that use it must not be called then.
fake_browser* g_browser = nullptr;

NPError get_value(NPP, NPNVariable variable, void* value) {
    switch (variable) {
        case NPNVWindowNPObject:
            if (g_browser->throw_on_window) throw std::bad_alloc();
            return NPERR_GENERIC_ERROR;
        case NPNVsupportsCoreGraphicsBool:
            ++g_browser->model_questions;
            *static_cast<NPBool*>(value) = g_browser->coregraphics;
            return NPERR_NO_ERROR;
        case NPNVsupportsCocoaBool:
            ++g_browser->model_questions;
            *static_cast<NPBool*>(value) = g_browser->cocoa;
            return NPERR_NO_ERROR;
        default:
            return NPERR_GENERIC_ERROR;
    }
}

NPError set_value(NPP, NPPVariable variable, void* value) {
    // The model travels in the pointer itself, not behind it: CoreGraphics arrives as the address
    // 1 and is stored as 1.
    g_browser->models[variable] = static_cast<int>(reinterpret_cast<intptr_t>(value));
    return NPERR_NO_ERROR;
}

NPObject* create_object(NPP npp, NPClass* aClass) {
    NPObject* object = aClass->allocate ? aClass->allocate(npp, aClass) : new NPObject();
    object->_class = aClass;
    object->referenceCount = 1;
    g_browser->objects[object] = 1;
    return object;
}

NPObject* retain_object(NPObject* object) {
    ++g_browser->retains;
    ++object->referenceCount;
    ++g_browser->objects.at(object);
    return object;
}

void release_object(NPObject* object) {
    ++g_browser->releases;
    // The map's count decides: an object created (1) and retained once (2) survives one release
    // (1) and is freed by the next (0). For an object that is not live, at() throws
    // std::out_of_range before the object is touched.
    if (--g_browser->objects.at(object) > 0) {
        --object->referenceCount;
        return;
    }
    // The entry goes before the object is freed, because a deallocate may release further objects
    // and so come back into this function and the map.
    g_browser->objects.erase(object);
    if (object->_class->deallocate)
        object->_class->deallocate(object);
    else
        delete object;
}

void* mem_alloc(uint32_t size) {
    return std::malloc(size);
}

void mem_free(void* block) {
    std::free(block);
}

void release_variant(NPVariant* value) {
    if (value->type == NPVariantType_String)
        std::free(const_cast<NPUTF8*>(value->value.stringValue.UTF8Characters));
    else if (value->type == NPVariantType_Object)
        release_object(value->value.objectValue);
    // A void variant holds nothing, so releasing it a second time frees nothing twice.
    value->type = NPVariantType_Void;
}

// The callback is not kept, so no timer fires by itself; a test calls the instance's timerCallback
// instead.
uint32_t schedule_timer(NPP, uint32_t, NPBool, void (*)(NPP, uint32_t)) {
    return static_cast<uint32_t>(++g_browser->timers);
}

void unschedule_timer(NPP, uint32_t) {}

void invalidate_rect(NPP, NPRect*) {
    ++g_browser->invalidations;
}

}  // namespace

fake_browser::fake_browser(uint16_t version) {
    // Entries not set below stay null, which marks them as functions this browser does not have.
    std::memset(&table, 0, sizeof table);
    table.size = sizeof table;
    table.version = version;
    table.getvalue = get_value;
    table.setvalue = set_value;
    table.createobject = create_object;
    table.retainobject = retain_object;
    table.releaseobject = release_object;
    table.memalloc = mem_alloc;
    table.memfree = mem_free;
    table.releasevariantvalue = release_variant;
    table.scheduletimer = schedule_timer;
    table.unscheduletimer = unschedule_timer;
    table.invalidaterect = invalidate_rect;
    g_browser = this;
}

fake_browser::~fake_browser() {
    g_browser = nullptr;
}

}  // namespace module_test
