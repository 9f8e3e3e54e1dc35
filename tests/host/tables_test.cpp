/*
 * Checks the host's bookkeeping tables by themselves, with no browser or plug-in module running.
 * The tests cover three things: identifiers stay unique and keep names and indexes apart, memory
 * blocks are freed by their start address and only while live, and an object dies when its last
 * holder lets go. Each test builds its own table, so order between tests doesn't matter. The
 * deallocation counter is global, and the registry test resets it before use.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/identifier_table.h"
#include "host/memory_table.h"
#include "host/object_registry.h"

namespace {

using tirov_host::identifier;
using tirov_host::identifier_table;
using tirov_host::memory_table;
using tirov_host::object_kind;
using tirov_host::object_record;
using tirov_host::object_registry;

TEST(identifier_table, interns_names_and_indexes_apart) {
    identifier_table ids;
    const NPIdentifier name = ids.string_id("three");
    EXPECT_EQ(ids.string_id("three"), name);
    EXPECT_EQ(ids.int_id(3), ids.int_id(3));
    EXPECT_NE(ids.int_id(3), ids.string_id("3"));
    ASSERT_NE(ids.find(name), nullptr);
    EXPECT_TRUE(ids.find(name)->is_string);
    EXPECT_EQ(ids.find(ids.int_id(-4))->number, -4);
    // U+1F600 is four bytes in UTF-8, but js_key holds it as the UTF-16 pair D83D DE00, each half
    // encoded in three bytes: ED A0 BD, then ED B8 80.
    EXPECT_EQ(ids.find(ids.string_id("\xF0\x9F\x98\x80"))->js_key, "\xED\xA0\xBD\xED\xB8\x80");
    int stranger = 0;
    EXPECT_EQ(ids.find(&stranger), nullptr);
}

TEST(memory_table, frees_only_its_own_blocks_once) {
    memory_table memory;
    void* block = memory.allocate(16);
    // A zero-size request still yields a block of its own, so two blocks are live below.
    void* empty = memory.allocate(0);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(memory.owns(block));
    EXPECT_EQ(memory.live().size(), 2u);
    EXPECT_FALSE(memory.free(static_cast<char*>(block) + 1));  // not the start of a block
    EXPECT_TRUE(memory.free(block));
    EXPECT_FALSE(memory.free(block));  // a second free
    void* foreign = std::malloc(4);
    EXPECT_FALSE(memory.free(foreign));
    std::free(foreign);
    EXPECT_EQ(memory.live().size(), 1u);  // the rest goes with the table
}

// A plug-in object that counts its deallocations.
int g_deallocated = 0;
void count_deallocation(NPObject* object) {
    ++g_deallocated;
    std::free(object);
}
NPClass g_counted = {NP_CLASS_STRUCT_VERSION, nullptr, count_deallocation, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(object_registry, counts_references_by_holder) {
    object_registry objects;
    g_deallocated = 0;
    // malloc leaves the count unset, so the 2 expected below is add's reference plus the host's
    // retain.
    auto* object = static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
    object->_class = &g_counted;
    object_record& record = objects.add(object, object_kind::plugin, nullptr,
                                        object_registry::holder::module);
    objects.retain(record, object_registry::holder::host);
    EXPECT_EQ(object->referenceCount, 2u);

    EXPECT_TRUE(objects.release(record, object_registry::holder::module));
    EXPECT_FALSE(objects.release(record, object_registry::holder::module))
        << "the module holds no reference any more";
    EXPECT_EQ(g_deallocated, 0) << "the host's reference keeps it";
    // Moves the host's one reference to the module, so a second move finds nothing left.
    EXPECT_TRUE(objects.hand_over(record, object_registry::holder::host,
                                  object_registry::holder::module));
    EXPECT_FALSE(objects.hand_over(record, object_registry::holder::host,
                                   object_registry::holder::module));
    EXPECT_TRUE(objects.release(record, object_registry::holder::module));
    EXPECT_EQ(g_deallocated, 1);
    // Both lookups take the freed object's address only as a key.
    EXPECT_EQ(objects.find(object), nullptr);
    EXPECT_TRUE(objects.was_deallocated(object));
}

}  // namespace
