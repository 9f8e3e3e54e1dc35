#pragma once

#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <functional>
#include <string>
#include <vector>

#include "ScriptingCore/JSAPIAuto.h"

namespace bridge_test {

// The scriptable object of the bridge's tests, as a plug-in registers its members:
//   add(int, int) -> int            concat(string, string) -> string
//   echo(variant) -> the value      kind(variant) -> the held type ("int", "double",
//                                   "string", "page", "own"...)
//   fail(kind): "script" script_error "deliberate", "runtime" std::runtime_error "runtime
//               failure", "cast" bad_variant_cast, "other" throws an int
//   values() -> a list of every kind of value
//   child() -> a new object of this class
//   later(function, value): calls function(value) from a worker thread
//   readLater(object, name, function): a worker reads object[name] and calls function(value)
//   fire(event, value): fires "on" + event with (value)
//   label: read-write text ("start"); count: read-only int; big: read-only unsigned long
//   (5000000000)
class bridge_api : public PF::JSAPIAuto {
public:
    typedef boost::shared_ptr<bridge_api> ptr;
    static ptr make() { return boost::make_shared<bridge_api>(); }

    bridge_api();
    ~bridge_api() override;  // waits for its workers

    int add(int a, int b) { return a + b; }
    std::string concat(const std::string& a, const std::string& b) { return a + b; }
    PF::variant echo(const PF::variant& value) { return value; }
    std::string kind(const PF::variant& value);
    void fail(const std::string& kind);
    PF::VariantList values();
    PF::JSAPIPtr child() { return make(); }
    void later(const PF::JSObjectPtr& function, const PF::variant& value);
    void readLater(const PF::JSObjectPtr& object, const std::string& name,
                   const PF::JSObjectPtr& function);
    void fire(const std::string& event, const PF::variant& value);

    std::string get_label() const { return m_label; }
    void set_label(const std::string& text) { m_label = text; }
    int get_count() const { return 3; }
    unsigned long get_big() const { return 5000000000UL; }

private:
    std::string m_label = "start";
    void join_workers();
    std::vector<boost::thread> m_workers;
};

// The held type of a value, as kind() names it.
std::string kind_of(const PF::variant& value);

// A scriptable object whose method `run` (-> 7) and property `hooked` (read: 8, written: any
// int) run what the test gives them first: the page script a member may run.
class hook_api : public PF::JSAPIAuto {
public:
    explicit hook_api(std::function<void()> hook);
    int run() { return m_hook(), 7; }
    int get_hooked() { return m_hook(), 8; }
    void set_hooked(int) { m_hook(); }

private:
    std::function<void()> m_hook;
};

}  // namespace bridge_test
