/*
 * Stands in for an object of page script, with properties and elements in plain containers that
 * tests can also fill directly. The overridden operations on them first ask remote_host(): off the
 * main thread they hand themselves to the matching marshal function and return its result, and
 * otherwise they work on the containers here. Invoke goes to on_invoke when that is set and is
 * otherwise recorded, as batches are. The mutex covers only these two records; the containers rely
 * on staying on one thread.
 */
#include "support/fake_page_object.h"

#include <boost/make_shared.hpp>

namespace tirov_test {

namespace {

// A recorded argument holds the plug-in's objects weakly: an event's target holds its handlers,
// and a handler holding the target back would keep both alive for good.
PF::variant weakened(const PF::variant& value) {
    // Lists and maps are rebuilt entry by entry, so an object deep inside is weakened too: a list
    // of 5 and an object becomes 5 and a weak reference. Other values are kept as they are.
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

// Has no host, so its operations run on whichever thread calls them.
fake_page_object::ptr fake_page_object::array(const std::string& name,
                                              const PF::VariantList& elements) {
    const ptr a = make(name);
    a->callable = false;
    a->set("length", static_cast<int>(elements.size()));
    a->elements = elements;
    return a;
}

// Works on the list directly, without going to the main thread. Of two properties with the same
// name, lookups see the one added first.
void fake_page_object::set(const std::string& name, const PF::variant& value) {
    properties.push_back(std::make_pair(name, value));
}

// Returns a copy made under the lock, so the caller can go through it while further calls are
// being recorded.
std::vector<fake_page_object::call> fake_page_object::calls() const {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_calls;
}

std::vector<fake_page_object::batch> fake_page_object::batches() const {
    boost::mutex::scoped_lock lock(m_mutex);
    return m_batches;
}

// Empty means "do the work here": there is no host, the host is gone, or this is already its main
// thread. The last case is what ends the detour, since the operation carried over asks again there
// and goes on to its own body.
PF::BrowserHostPtr fake_page_object::remote_host() const {
    const PF::BrowserHostPtr host = m_host.lock();
    return host && !host->isMainThread() ? host : PF::BrowserHostPtr();
}

void fake_page_object::callMultipleFunctions(const std::string& name, const PF::VariantList& args,
                                             const std::vector<PF::JSObjectPtr>& direct,
                                             const std::vector<PF::JSObjectPtr>& interfaces) {
    if (const auto host = remote_host())
        return marshalCallMultipleFunctions(host, name, args, direct, interfaces);
    const auto names = [](const std::vector<PF::JSObjectPtr>& objects) {
        std::vector<std::string> out;
        for (const auto& object : objects) {
            const auto page = boost::dynamic_pointer_cast<fake_page_object>(object);
            // An object that is not a fake page object has no name to record.
            out.push_back(page ? page->name() : "?");
        }
        return out;
    };
    // The arguments are copied and weakened before the lock is taken, so the lock covers only the
    // adding.
    const PF::variant recorded = weakened(args);
    boost::mutex::scoped_lock lock(m_mutex);
    m_batches.push_back(
        batch{name, recorded.cast<PF::VariantList>(), names(direct), names(interfaces)});
}

// Whatever the caller's list held is replaced. A name added twice through set() is listed twice,
// and getMemberCount() counts it twice as well.
void fake_page_object::getMemberNames(std::vector<std::string>& names) const {
    if (const auto host = remote_host()) {
        names = marshalGetMemberNames(host);
        return;
    }
    names.clear();
    for (const auto& p : properties) names.push_back(p.first);
}

std::size_t fake_page_object::getMemberCount() const {
    if (const auto host = remote_host()) return marshalGetMemberCount(host);
    return properties.size();
}

// A property of that name decides alone: with "apply" set to a number the answer is false, even
// for a callable object.
bool fake_page_object::HasMethod(const std::string& name) const {
    if (const auto host = remote_host()) return marshalHasMethod(host, name);
    for (const auto& p : properties)
        if (p.first == name) return p.second.is_of_type<PF::JSObjectPtr>();
    return callable && (name == "apply" || name == "call");
}

bool fake_page_object::HasProperty(const std::string& name) const {
    if (const auto host = remote_host()) return marshalHasProperty(host, name);
    for (const auto& p : properties)
        if (p.first == name) return true;
    return false;
}

// With two elements, 0 and 1 exist while -1 and 2 do not.
bool fake_page_object::HasProperty(int index) const {
    if (const auto host = remote_host()) return marshalHasProperty(host, index);
    return index >= 0 && static_cast<std::size_t>(index) < elements.size();
}

PF::variant fake_page_object::GetProperty(const std::string& name) {
    if (const auto host = remote_host()) return marshalGetProperty(host, name);
    // Comes before the lookup, so the failure happens even when the property exists.
    if (name == failing_name) throw PF::invalid_member(name);
    for (const auto& p : properties)
        if (p.first == name) return p.second;
    // A missing property is an empty variant, which differs from one that holds null.
    return PF::variant_detail::empty();
}

PF::variant fake_page_object::GetProperty(int index) {
    if (const auto host = remote_host()) return marshalGetProperty(host, index);
    // Counted before the checks below, so reads that fail or find nothing count too. A read from
    // another thread counts once, when it arrives on the main thread.
    ++index_reads;
    if (index == failing_index) throw PF::invalid_member(std::to_string(index));
    if (!HasProperty(index)) return PF::variant_detail::empty();
    return elements[index];
}

// Replacing keeps the property's place in the order; a new name goes to the end.
void fake_page_object::SetProperty(const std::string& name, const PF::variant& value) {
    if (const auto host = remote_host()) return marshalSetProperty(host, name, value);
    for (auto& p : properties) {
        if (p.first == name) {
            p.second = value;
            return;
        }
    }
    set(name, value);
}

void fake_page_object::SetProperty(int index, const PF::variant& value) {
    if (const auto host = remote_host()) return marshalSetProperty(host, index, value);
    // With three elements, 0 to 2 replace, 3 adds a fourth and 4 throws, so the elements never
    // have gaps.
    if (index < 0 || static_cast<std::size_t>(index) > elements.size())
        throw PF::script_error("index out of range");
    if (static_cast<std::size_t>(index) == elements.size()) {
        elements.push_back(value);
    } else {
        elements[index] = value;
    }
}

void fake_page_object::RemoveProperty(const std::string& name) {
    if (const auto host = remote_host()) return marshalRemoveProperty(host, name);
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (it->first == name) {
            // Erasing makes the iterator invalid, so the loop has to end here.
            properties.erase(it);
            return;
        }
    }
}

// Later elements move down by one: removing 0 makes the old element 1 the new 0. "length" is an
// ordinary property and is not touched here.
void fake_page_object::RemoveProperty(int index) {
    if (const auto host = remote_host()) return marshalRemoveProperty(host, index);
    if (HasProperty(index)) elements.erase(elements.begin() + index);
}

PF::variant fake_page_object::Invoke(const std::string& method, const PF::VariantList& args) {
    if (const auto host = remote_host()) return marshalInvoke(host, method, args);
    // The handler runs without the lock, so it may call this object again, and what it answers
    // does not appear in calls(). What it throws goes to the caller.
    if (on_invoke) return on_invoke(method, args);
    const PF::variant recorded = weakened(args);
    boost::mutex::scoped_lock lock(m_mutex);
    m_calls.push_back(call{method, recorded.cast<PF::VariantList>()});
    // A recorded call has no result to give, so the caller gets an empty variant.
    return PF::variant();
}

// The new object is named after this one, "Foo" giving "Foo()", and shares its host if that still
// exists. Its arguments are held as given, not weakened as in the records.
PF::variant fake_page_object::Construct(const PF::VariantList& args) {
    if (const auto host = remote_host()) return marshalConstruct(host, args);
    const ptr made = make(m_name + "()", m_host.lock());
    made->elements = args;
    return PF::JSObjectPtr(made);
}

}  // namespace tirov_test
