#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tirov_host {

// NPN_MemAlloc and NPN_MemFree: every block the host hands out is in the table until it is
// freed, so a free of foreign memory (or a second free) is recognised without touching it, a
// string handed to the host can be checked for its origin, and what is left at the end is a
// leak.
// Any thread (memory entries are served off the main thread too, after the breach is
// reported); one mutex.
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
    mutable std::mutex m_mutex;
    std::unordered_map<void*, std::size_t> m_blocks;
};

}  // namespace tirov_host
