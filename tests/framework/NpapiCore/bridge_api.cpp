/*
 * Gives page script two test objects whose members are registered by name in their constructors,
 * so a call from the page arrives in the C++ method bound to that name. Most members answer at
 * once, while later and readLater start threads that are kept in m_workers and joined in the
 * destructor. kind_of turns a variant into a short type name that a test can compare.
 */
#include "bridge_api.h"

#include <stdexcept>
#include <utility>

#include "ScriptingCore/JSObject.h"

namespace bridge_test {

// The first match wins, and a type not listed falls through to its type_info name, whose spelling
// depends on the compiler.
std::string kind_of(const PF::variant& value) {
    if (value.get_type() == typeid(void)) return "void";
    if (value.is_of_type<PF::variant_detail::empty>()) return "empty";
    if (value.is_null()) return "null";
    if (value.is_of_type<bool>()) return "bool";
    if (value.is_of_type<int>()) return "int";
    if (value.is_of_type<double>()) return "double";
    if (value.is_of_type<std::string>()) return "string";
    if (value.is_of_type<PF::JSObjectPtr>()) {
        // A null pointer also answers "page", because && stops before getJSAPI() is called on it.
        const PF::JSObjectPtr object = value.cast<PF::JSObjectPtr>();
        return object && object->getJSAPI() ? "own" : "page";
    }
    if (value.is_of_type<PF::JSAPIPtr>()) return "api";
    return value.get_type().name();
}

bridge_api::bridge_api() : PF::JSAPIAuto("bridge_api") {
    registerMethod("add", PF::make_method(this, &bridge_api::add));
    registerMethod("concat", PF::make_method(this, &bridge_api::concat));
    registerMethod("echo", PF::make_method(this, &bridge_api::echo));
    registerMethod("kind", PF::make_method(this, &bridge_api::kind));
    registerMethod("fail", PF::make_method(this, &bridge_api::fail));
    registerMethod("values", PF::make_method(this, &bridge_api::values));
    registerMethod("child", PF::make_method(this, &bridge_api::child));
    registerMethod("later", PF::make_method(this, &bridge_api::later));
    registerMethod("readLater", PF::make_method(this, &bridge_api::readLater));
    registerMethod("fire", PF::make_method(this, &bridge_api::fire));
    registerProperty("label",
                     PF::make_property(this, &bridge_api::get_label, &bridge_api::set_label));
    registerProperty("count", PF::make_property(this, &bridge_api::get_count));
    registerProperty("big", PF::make_property(this, &bridge_api::get_big));
}

bridge_api::~bridge_api() {
    join_workers();
}

// After clear() a second call finds an empty list and returns at once.
void bridge_api::join_workers() {
    for (boost::thread& worker : m_workers) worker.join();
    m_workers.clear();
}

std::string bridge_api::kind(const PF::variant& value) {
    return kind_of(value);
}

void bridge_api::fail(const std::string& kind) {
    if (kind == "script") throw PF::script_error("deliberate");
    if (kind == "runtime") throw std::runtime_error("runtime failure");
    if (kind == "cast") throw PF::bad_variant_cast("int", "string");
    // An int is not a std::exception, so only a catch (...) or a catch of int stops it. Every kind
    // not matched above ends here, misspelt ones included.
    throw 42;
}

PF::VariantList bridge_api::values() {
    PF::VariantMap map;
    map["b"] = 2;
    map["a"] = "one";
    // 5000000000 does not fit in 32 bits (the unsigned maximum is 4294967295), and the wide
    // string's 4 characters take 6 bytes in UTF-8. The nested list and the map exercise conversion
    // of containers within a container.
    return PF::VariantList{true,
                           7,
                           2.5,
                           std::string("text"),
                           std::wstring(L"gr\u00fc\u00df"),
                           5000000000UL,
                           7u,
                           PF::variant_detail::null(),
                           PF::variant(),
                           PF::VariantList{1, PF::VariantList{2, 3}},
                           map,
                           child()};
}

// The lambda holds its own copies, since both references may be gone once this method has returned
// and the thread still runs.
void bridge_api::later(const PF::JSObjectPtr& function, const PF::variant& value) {
    m_workers.emplace_back(
        [function, value] { function->InvokeAsync("", PF::VariantList{value}); });
}

void bridge_api::readLater(const PF::JSObjectPtr& object, const std::string& name,
                           const PF::JSObjectPtr& function) {
    m_workers.emplace_back([object, name, function] {
        PF::variant value;
        // An exception that leaves a thread's function ends the program, so a failed read is
        // passed to the function as text beginning "error: ".
        try {
            value = object->GetProperty(name);
        } catch (const std::exception& e) {
            value = std::string("error: ") + e.what();
        }
        function->InvokeAsync("", PF::VariantList{value});
    });
}

void bridge_api::fire(const std::string& event, const PF::variant& value) {
    FireEvent("on" + event, PF::VariantList{value});
}

// An empty hook is accepted here, but using run or hooked then throws std::bad_function_call.
hook_api::hook_api(std::function<void()> hook) : JSAPIAuto("hook_api"), m_hook(std::move(hook)) {
    registerMethod("run", PF::make_method(this, &hook_api::run));
    registerProperty("hooked",
                     PF::make_property(this, &hook_api::get_hooked, &hook_api::set_hooked));
}

}  // namespace bridge_test
