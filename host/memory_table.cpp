#include "host/memory_table.h"

#include <cstdlib>

namespace tirov_host {

memory_table::~memory_table() {
    for (const auto& b : m_blocks) std::free(b.first);
}

void* memory_table::allocate(uint32_t size) {
    void* block = std::malloc(size ? size : 1);  // a zero-size block is still a unique block
    if (!block) return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blocks.emplace(block, size);
    return block;
}

bool memory_table::free(void* block) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_blocks.erase(block) == 0) return false;
    }
    std::free(block);
    return true;
}

bool memory_table::owns(const void* block) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocks.count(const_cast<void*>(block)) != 0;
}

std::vector<memory_table::block> memory_table::live() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<block> blocks;
    for (const auto& b : m_blocks) blocks.push_back({b.first, b.second});
    return blocks;
}

}  // namespace tirov_host
