#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tirov_host {

// NPN_MemAlloc and NPN_MemFree: every block the host hands out is in the table until it is
// freed, so a free of foreign memory (or a second free) is recognised without touching it, a
// string handed to the host can be checked for its origin, and what is left at the end is a
// leak.
// Any thread (memory entries are served off the main thread too, after the breach is
// reported); one mutex. The blocks are kept in an open-addressing table, so keeping a block
// costs no allocation of its own: NPN_UTF8FromIdentifier and NPN_MemFree run for every
// property the module looks up by name.
class memory_table {
public:
    memory_table() = default;
    memory_table(const memory_table&) = delete;
    memory_table& operator=(const memory_table&) = delete;
    ~memory_table();  // frees what is left

    // Null only when the system has no memory.
    void* allocate(uint32_t size);
    // False (and nothing freed) when `block` is not the start of a live block of ours.
    bool free(void* block);
    bool owns(const void* block) const;

    struct block { const void* address; std::size_t size; };
    std::vector<block> live() const;

private:
    struct slot {
        void* address;  // null: empty; tombstone: freed
        std::size_t size;
    };
    // m_mutex held for all three.
    slot* find_slot(const void* address) const;
    void insert(void* address, std::size_t size);
    void grow();

    mutable std::mutex m_mutex;
    std::vector<slot> m_slots = std::vector<slot>(64, slot{nullptr, 0});  // a power of two
    std::size_t m_live = 0;
    std::size_t m_used = 0;  // live and tombstones
};

}  // namespace tirov_host
