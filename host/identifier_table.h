#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "npapi/npapi_runtime.h"

namespace tirov_host {

// One interned identifier: a member name (string kind) or an index (integer kind).
struct identifier {
    bool is_string;
    std::string utf8;    // the name as the module sees it (string kind)
    std::string js_key;  // the name as the engine keeps it (CESU-8; equal to utf8 unless the
                         // name has characters beyond the BMP)
    int32_t number;      // the index (integer kind)
};

// The browser's interned identifiers: equal names give the same NPIdentifier, which is the
// address of its record and lives until the host ends. Unknown identifiers are recognised
// without being dereferenced.
// Any thread (the identifier entries are served off the main thread too, after the breach is
// reported). Interning takes the mutex; find, which every call naming an identifier makes,
// takes none: records sit in chunks that never move, published by a count.
class identifier_table {
public:
    NPIdentifier string_id(const std::string& utf8);
    NPIdentifier int_id(int32_t number);
    // Null when `id` is not one of ours.
    const identifier* find(NPIdentifier id) const;

    identifier_table() = default;
    identifier_table(const identifier_table&) = delete;
    identifier_table& operator=(const identifier_table&) = delete;

private:
    identifier* add(identifier record);  // m_mutex held

    // Chunk k holds (first_chunk << k) records, so 40 chunks never run out.
    static constexpr std::size_t first_chunk = 256;
    static constexpr std::size_t chunk_count = 40;

    std::mutex m_mutex;
    std::unordered_map<std::string, identifier*> m_strings;
    std::unordered_map<int32_t, identifier*> m_numbers;
    std::array<std::unique_ptr<identifier[]>, chunk_count> m_chunks;
    std::array<std::atomic<std::size_t>, chunk_count> m_used{};  // published records per chunk
    std::size_t m_chunk = 0;  // the chunk being filled
};

}  // namespace tirov_host
