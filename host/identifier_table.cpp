/*
 * Gives each name or number one record and uses the record's address as its identifier. string_id
 * and int_id look in their maps under the mutex and call add for a newcomer; find works from
 * addresses and published counts alone, without the lock.
 */
#include "host/identifier_table.h"

#include "host/string_codec.h"

namespace tirov_host {

identifier* identifier_table::add(identifier record) {
    std::size_t used = m_used[m_chunk].load(std::memory_order_relaxed);
    // Chunk 0 is full at 256 records; the next record opens chunk 1, with room for 512.
    if (m_chunks[m_chunk] && used == (first_chunk << m_chunk)) {
        ++m_chunk;
        used = 0;
    }
    if (!m_chunks[m_chunk]) m_chunks[m_chunk].reset(new identifier[first_chunk << m_chunk]);
    identifier* slot = &m_chunks[m_chunk][used];
    *slot = std::move(record);
    // Pairs with the acquire load in find: a reader that sees the new count also sees the chunk
    // pointer and the finished record.
    m_used[m_chunk].store(used + 1, std::memory_order_release);  // readers may see it now
    return slot;
}

NPIdentifier identifier_table::string_id(const std::string& utf8) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_strings.find(utf8);
    if (found == m_strings.end())
        found = m_strings.emplace(utf8, add(identifier{true, utf8, utf8_to_js(utf8), 0})).first;
    return found->second;
}

NPIdentifier identifier_table::int_id(int32_t number) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_numbers.find(number);
    if (found == m_numbers.end())
        found = m_numbers.emplace(number, add(identifier{false, {}, {}, number})).first;
    return found->second;
}

const identifier* identifier_table::find(NPIdentifier id) const {
    const auto address = reinterpret_cast<std::uintptr_t>(id);
    for (std::size_t k = 0; k < chunk_count; ++k) {
        const std::size_t used = m_used[k].load(std::memory_order_acquire);
        // Chunks fill in order, so the first empty one ends the search.
        if (used == 0) break;
        const auto base = reinterpret_cast<std::uintptr_t>(m_chunks[k].get());
        if (address < base || address >= base + used * sizeof(identifier)) continue;
        // An address inside a record is not an identifier.
        if ((address - base) % sizeof(identifier) != 0) return nullptr;
        return static_cast<const identifier*>(id);
    }
    return nullptr;
}

}  // namespace tirov_host
