/*
 * Records each allocated block in a hash table with linear probing, keyed by address. allocate and
 * free change the table under the mutex, while malloc and free themselves run outside it. Freed
 * slots become tombstones until grow rebuilds the table.
 */
#include "host/memory_table.h"

#include <cstdlib>
#include <functional>

namespace tirov_host {

namespace {

// Marks a freed slot, so that probing goes on past it.
void* const tombstone = reinterpret_cast<void*>(std::uintptr_t(1));

// The mask works as a remainder only because the slot count is a power of two: 64 slots give mask
// 63.
std::size_t hash_of(const void* address, std::size_t mask) {
    // malloc aligns to 16: the low bits carry nothing.
    return (reinterpret_cast<std::uintptr_t>(address) >> 4) * 0x9E3779B97F4A7C15ull >> 7 & mask;
}

}  // namespace

memory_table::~memory_table() {
    for (const slot& s : m_slots)
        if (s.address && s.address != tombstone) std::free(s.address);
}

// Ends only at a match or an empty slot, so the table must never fill up; allocate sees to that by
// keeping at least half of it empty.
memory_table::slot* memory_table::find_slot(const void* address) const {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash_of(address, mask);; i = (i + 1) & mask) {
        const slot& s = m_slots[i];
        if (s.address == address) return const_cast<slot*>(&s);
        if (!s.address) return nullptr;
    }
}

void memory_table::insert(void* address, std::size_t size) {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash_of(address, mask);
    while (m_slots[i].address && m_slots[i].address != tombstone) i = (i + 1) & mask;
    // A reused tombstone is already counted in m_used.
    if (!m_slots[i].address) ++m_used;
    m_slots[i] = slot{address, size};
    ++m_live;
}

void memory_table::grow() {
    // With 64 slots, 17 live blocks double the table (68 > 64), while 16 rebuild it at the same
    // size.
    std::vector<slot> old(m_live * 4 > m_slots.size() ? m_slots.size() * 2 : m_slots.size(),
                          slot{nullptr, 0});
    old.swap(m_slots);  // the same size again clears the tombstones
    m_live = 0;
    m_used = 0;
    for (const slot& s : old)
        if (s.address && s.address != tombstone) insert(s.address, s.size);
}

void* memory_table::allocate(uint32_t size) {
    void* block = std::malloc(size ? size : 1);  // a zero-size block is still a unique block
    if (!block) return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 64 slots, the 33rd used slot would pass half, so grow runs first.
    if ((m_used + 1) * 2 > m_slots.size()) grow();
    insert(block, size);
    return block;
}

bool memory_table::free(void* block) {
    // Address 1 would otherwise match a freed slot in find_slot.
    if (!block || block == tombstone) return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        slot* s = find_slot(block);
        if (!s) return false;
        // m_used stays as it is, because a tombstone still lengthens probing.
        s->address = tombstone;
        --m_live;
    }
    // Comes after the slot is marked: freed earlier, the address could be handed to another thread
    // and entered twice.
    std::free(block);
    return true;
}

bool memory_table::owns(const void* block) const {
    if (!block || block == tombstone) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return find_slot(block) != nullptr;
}

std::vector<memory_table::block> memory_table::live() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<block> blocks;
    for (const slot& s : m_slots)
        if (s.address && s.address != tombstone) blocks.push_back({s.address, s.size});
    return blocks;
}

}  // namespace tirov_host
