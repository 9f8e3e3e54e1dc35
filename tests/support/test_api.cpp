/*
 * Registers typed C++ members under script names in the constructor, which ties each name to a
 * method or property of this same object. Between them they take plain, optional and variant
 * arguments and throw on request; the state they leave behind is the label and the last kept
 * value.
 */
#include "support/test_api.h"

#include <stdexcept>

namespace tirov_test {

test_api::test_api() : PF::JSAPIAuto("<test api>") {
    registerMethod("count", PF::make_method(this, &test_api::count));
    registerMethod("describe", PF::make_method(this, &test_api::describe));
    registerMethod("join", PF::make_method(this, &test_api::join));
    registerMethod("keep", PF::make_method(this, &test_api::keep));
    registerMethod("fail", PF::make_method(this, &test_api::fail));
    registerProperty("label", PF::make_property(this, &test_api::label, &test_api::set_label));
    registerProperty("level", PF::make_property(this, &test_api::level));
}

int test_api::count(int base, const std::string& text) {
    return base + static_cast<int>(text.size());
}

std::string test_api::describe(const boost::optional<PF::variant>& value) {
    return value ? value->convert_cast<std::string>() : "absent";
}

std::string test_api::join(const std::string& text, int number, const boost::optional<bool>& flag) {
    // For example, "a", 2 and a present false give "a|2|false"; without the flag, "a|2|-".
    return text + "|" + std::to_string(number) + "|" + (flag ? (*flag ? "true" : "false") : "-");
}

void test_api::keep(const PF::variant& value) {
    kept = value;
}

// A kind that matches none of the three returns normally.
void test_api::fail(const std::string& kind) {
    if (kind == "runtime") throw std::runtime_error("runtime failure");
    if (kind == "script") throw PF::script_error("script failure");
    if (kind == "cast") throw PF::bad_variant_cast(typeid(int), typeid(std::string));
}

}  // namespace tirov_test
