#pragma once

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ScriptingCore/JSObject.h"

namespace tirov_test {

// An object of page script: named properties in the page's order, indexed elements, optionally
// one of the plug-in's objects inside, a page failure at one name or element, and a record of
// the calls it receives (the plug-in's objects among their arguments are recorded as weak
// references). With a host, it is used as the browser's objects are: an operation called off
// the host's main thread runs itself there and waits (callMultipleFunctions is queued), so its
// state is touched on the main thread only. Without one, on any single thread.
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
    // Answers Invoke in place of recording the call, when set (a page function of the test's).
    std::function<PF::variant(const std::string&, const PF::VariantList&)> on_invoke;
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
    std::size_t getMemberCount() const override;
    using PF::JSObject::HasMethod;
    using PF::JSObject::HasProperty;
    // Whether the property of that name holds a page object; for "apply" and "call" without a
    // property of their own, whether the object is `callable`.
    bool HasMethod(const std::string& name) const override;
    bool HasProperty(const std::string& name) const override;
    bool HasProperty(int index) const override;
    using PF::JSObject::GetProperty;
    using PF::JSObject::RemoveProperty;
    using PF::JSObject::SetProperty;
    PF::variant GetProperty(const std::string& name) override;
    PF::variant GetProperty(int index) override;
    // Replaces the first property of that name, or adds one.
    void SetProperty(const std::string& name, const PF::variant& value) override;
    // Sets an element within the elements or just after them.
    void SetProperty(int index, const PF::variant& value) override;
    // Removes the first property of that name; nothing when there is none.
    void RemoveProperty(const std::string& name) override;
    // Removes the element there; nothing when there is none.
    void RemoveProperty(int index) override;
    using PF::JSObject::Invoke;
    // Records the call (or hands it to on_invoke); "" calls the object itself.
    PF::variant Invoke(const std::string& method, const PF::VariantList& args) override;
    // A new page object holding the arguments as its elements.
    PF::variant Construct(const PF::VariantList& args) override;
    PF::JSAPIPtr getJSAPI() const override { return inner; }

    std::vector<std::pair<std::string, PF::variant>> properties;
    PF::VariantList elements;
    PF::JSAPIPtr inner;
    int failing_index = -1;
    std::string failing_name;
    int index_reads = 0;
    void* context = nullptr;
    bool optimized = false;
    // A page function by default, with the `apply` and `call` members every script function
    // inherits; false for a plain object (an array is made with false).
    bool callable = true;
    std::atomic<bool> valid{true};

private:
    // The host when the caller is not on its main thread: the operation must go there.
    PF::BrowserHostPtr remote_host() const;

    std::string m_name;
    mutable boost::mutex m_mutex;  // m_calls, m_batches
    std::vector<call> m_calls;
    std::vector<batch> m_batches;
};

typedef fake_page_object::ptr fake_page_object_ptr;

}  // namespace tirov_test
