#include "ScriptingCore/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "ScriptingCore/variant.h"
#include "loader/module_static.h"

namespace PF {

namespace {

struct free_deleter {
    void operator()(char* text) const { std::free(text); }
};

// The demangler's text is the caller's to free; the compiler's name when it cannot read one.
std::string demangled(const char* mangled) {
    int status = 0;
    const std::unique_ptr<char, free_deleter> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status));
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::string::size_type at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string readable(const std::type_info& type) {
    // Their full names spell out the map's and the list's default arguments: pages of them.
    if (type == typeid(VariantList)) return "PF::VariantList";
    if (type == typeid(VariantMap)) return "PF::VariantMap";
    std::string name = demangled(type.name());
    const struct {
        const std::type_info& type;
        const char* name;
    } strings[] = {{typeid(std::string), "std::string"}, {typeid(std::wstring), "std::wstring"}};
    for (const auto& s : strings) {
        const std::string full = demangled(s.type.name());
        // The full name ends in '>', so a template closing after it was set off by a blank.
        replace_all(name, full + " >", std::string(s.name) + ">");
        replace_all(name, full, s.name);
    }
    return name;
}

// Names by type, never erased: the map's nodes keep the texts in place while the module is
// loaded.
class name_table {
public:
    const char* name(const std::type_info& type) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_names.find(type);
            if (found != m_names.end()) return found->second.c_str();
        }
        std::string text = readable(type);  // without the lock: demangling allocates
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_names.emplace(type, std::move(text)).first->second.c_str();
    }

private:
    std::mutex m_mutex;
    std::unordered_map<std::type_index, std::string> m_names;
};

}  // namespace

const char* readable_type_name(const std::type_info& type) {
    // A conversion may fail on a worker a shut-down gave up on while the process ends.
    static tirov::platform::module_static<name_table> table(new name_table);
    return table->name(type);
}

}  // namespace PF
