#include "host/identifier_table.h"

#include "host/string_codec.h"

namespace tirov_host {

NPIdentifier identifier_table::string_id(const std::string& utf8) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_strings.find(utf8);
    if (found == m_strings.end()) {
        auto record = std::make_unique<identifier>(identifier{true, utf8, utf8_to_js(utf8), 0});
        m_known.insert(record.get());
        found = m_strings.emplace(utf8, std::move(record)).first;
    }
    return found->second.get();
}

NPIdentifier identifier_table::int_id(int32_t number) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_numbers.find(number);
    if (found == m_numbers.end()) {
        auto record = std::make_unique<identifier>(identifier{false, {}, {}, number});
        m_known.insert(record.get());
        found = m_numbers.emplace(number, std::move(record)).first;
    }
    return found->second.get();
}

const identifier* identifier_table::find(NPIdentifier id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_known.count(id)) return nullptr;
    return static_cast<const identifier*>(id);
}

}  // namespace tirov_host
