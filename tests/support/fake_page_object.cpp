#include "support/fake_page_object.h"

#include <boost/make_shared.hpp>

namespace tirov_test {

namespace {

// A recorded argument holds the plug-in's objects weakly: an event's target holds its handlers,
// and a handler holding the target back would keep both alive for good.
PF::variant weakened(const PF::variant& value) {
    if (value.is_of_type<PF::JSAPIPtr>()) return PF::JSAPIWeakPtr(value.cast<PF::JSAPIPtr>());
    if (value.is_of_type<PF::VariantList>()) {
        PF::VariantList list;
        for (const PF::variant& v : value.cast<PF::VariantList>()) list.push_back(weakened(v));
        return list;
    }
    if (value.is_of_type<PF::VariantMap>()) {
        PF::VariantMap map;
        for (const auto& entry : value.cast<PF::VariantMap>())
            map[entry.first] = weakened(entry.second);
        return map;
    }
    return value;
}

}  // namespace

fake_page_object::ptr fake_page_object::make(const std::string& name,
                                             const PF::BrowserHostPtr& host) {
    return boost::make_shared<fake_page_object>(name, host);
}

fake_page_object::ptr fake_page_object::array(const std::string& name,
                                              const PF::VariantList& elements) {
    const ptr a = make(name);
    a->set("length", static_cast<int>(elements.size()));
    a->elements = elements;
    return a;
}

void fake_page_object::set(const std::string& name, const PF::variant& value) {
    properties.push_back(std::make_pair(name, value));
}

std::vector<fake_page_object::call> fake_page_object::calls() const {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_calls;
}

std::vector<fake_page_object::batch> fake_page_object::batches() const {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_batches;
}

void fake_page_object::callMultipleFunctions(const std::string& name, const PF::VariantList& args,
                                             const std::vector<PF::JSObjectPtr>& direct,
                                             const std::vector<PF::JSObjectPtr>& interfaces) {
    const auto names = [](const std::vector<PF::JSObjectPtr>& objects) {
        std::vector<std::string> out;
        for (const auto& object : objects) {
            const auto page = boost::dynamic_pointer_cast<fake_page_object>(object);
            out.push_back(page ? page->name() : "?");
        }
        return out;
    };
    const PF::variant recorded = weakened(args);
    boost::mutex::scoped_lock lock(m_mutex);
    m_batches.push_back(
        batch{name, recorded.cast<PF::VariantList>(), names(direct), names(interfaces)});
}

void fake_page_object::getMemberNames(std::vector<std::string>& names) const {
    names.clear();
    for (const auto& p : properties) names.push_back(p.first);
}

bool fake_page_object::HasProperty(const std::string& name) const {
    for (const auto& p : properties)
        if (p.first == name) return true;
    return false;
}

bool fake_page_object::HasProperty(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < elements.size();
}

PF::variant fake_page_object::GetProperty(const std::string& name) {
    if (name == failing_name) throw PF::invalid_member(name);
    for (const auto& p : properties)
        if (p.first == name) return p.second;
    return PF::variant_detail::empty();
}

PF::variant fake_page_object::GetProperty(int index) {
    ++index_reads;
    if (index == failing_index) throw PF::invalid_member(std::to_string(index));
    if (!HasProperty(index)) return PF::variant_detail::empty();
    return elements[index];
}

void fake_page_object::SetProperty(const std::string& name, const PF::variant& value) {
    for (auto& p : properties) {
        if (p.first == name) {
            p.second = value;
            return;
        }
    }
    set(name, value);
}

PF::variant fake_page_object::Invoke(const std::string& method, const PF::VariantList& args) {
    const PF::variant recorded = weakened(args);
    boost::mutex::scoped_lock lock(m_mutex);
    m_calls.push_back(call{method, recorded.cast<PF::VariantList>()});
    return result;
}

}  // namespace tirov_test
