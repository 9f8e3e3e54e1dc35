#pragma once

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <string>
#include <utility>
#include <vector>

#include "ScriptingCore/JSObject.h"

namespace tirov_test {

// An object of page script: named properties in the page's order, indexed elements, optionally
// one of the plug-in's objects inside, a page failure at one name or element, and a record of
// the calls it receives (which may come in on any thread; the plug-in's objects among their
// arguments are recorded as weak references).
class fake_page_object : public PF::JSObject {
public:
    typedef boost::shared_ptr<fake_page_object> ptr;

    struct call {
        std::string method;
        PF::VariantList args;
    };
    // The page objects of a batch by name: holding them would keep this object alive.
    struct batch {
        std::string name;
        PF::VariantList args;
        std::vector<std::string> functions;
        std::vector<std::string> interfaces;
    };

    explicit fake_page_object(std::string name,
                              const PF::BrowserHostPtr& host = PF::BrowserHostPtr())
        : PF::JSObject(host), m_name(std::move(name)) {}
    static ptr make(const std::string& name, const PF::BrowserHostPtr& host = PF::BrowserHostPtr());
    // A page array: "length" and the elements.
    static ptr array(const std::string& name, const PF::VariantList& elements);

    const std::string& name() const { return m_name; }
    // Adds a property at the end, also when the name is there already.
    void set(const std::string& name, const PF::variant& value);

    std::vector<call> calls() const;
    std::vector<batch> batches() const;

    void invalidate() override { valid = false; }
    bool isValid() const override { return valid; }
    void* getEventId() const override { return const_cast<fake_page_object*>(this); }
    void* getEventContext() const override { return context; }
    bool supportsOptimizedCalls() const override { return optimized; }
    void callMultipleFunctions(const std::string& name, const PF::VariantList& args,
                               const std::vector<PF::JSObjectPtr>& direct,
                               const std::vector<PF::JSObjectPtr>& interfaces) override;

    using PF::JSObject::getMemberNames;
    void getMemberNames(std::vector<std::string>& names) const override;
    std::size_t getMemberCount() const override { return properties.size(); }
    using PF::JSObject::HasMethod;
    using PF::JSObject::HasProperty;
    bool HasMethod(const std::string&) const override { return false; }
    bool HasProperty(const std::string& name) const override;
    bool HasProperty(int index) const override;
    using PF::JSObject::GetProperty;
    using PF::JSObject::RemoveProperty;
    using PF::JSObject::SetProperty;
    PF::variant GetProperty(const std::string& name) override;
    PF::variant GetProperty(int index) override;
    // Replaces the first property of that name, or adds one.
    void SetProperty(const std::string& name, const PF::variant& value) override;
    // Writing elements and removing members: not needed by the tests.
    void SetProperty(int, const PF::variant&) override { throw PF::script_error("unsupported"); }
    void RemoveProperty(const std::string&) override { throw PF::script_error("unsupported"); }
    void RemoveProperty(int) override { throw PF::script_error("unsupported"); }
    using PF::JSObject::Invoke;
    // Records the call and answers `result`; "" calls the object itself.
    PF::variant Invoke(const std::string& method, const PF::VariantList& args) override;
    PF::variant Construct(const PF::VariantList&) override {
        throw PF::script_error("no constructor");
    }
    PF::JSAPIPtr getJSAPI() const override { return inner; }

    std::vector<std::pair<std::string, PF::variant>> properties;
    PF::VariantList elements;
    PF::JSAPIPtr inner;
    PF::variant result;  // what every call answers
    int failing_index = -1;
    std::string failing_name;
    int index_reads = 0;
    void* context = nullptr;
    bool optimized = false;
    std::atomic<bool> valid{true};

private:
    std::string m_name;
    mutable boost::mutex m_mutex;  // m_calls, m_batches
    std::vector<call> m_calls;
    std::vector<batch> m_batches;
};

typedef fake_page_object::ptr fake_page_object_ptr;

}  // namespace tirov_test
