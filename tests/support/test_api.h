#pragma once

#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <string>

#include "ScriptingCore/JSAPIAuto.h"

namespace tirov_test {

// A scriptable object with typed members, as a plug-in registers them:
//   count(int base, string text) -> base + length of text
//   describe(optional variant) -> "absent" or the value as text
//   join(string, int, optional bool) -> the three joined by "|" ("-" for an absent bool)
//   keep(variant) -> nothing; the value is kept in `kept`
//   fail(string kind) -> throws: "runtime" std::runtime_error, "script" PF::script_error,
//                        "cast" PF::bad_variant_cast (int to string)
//   label: read-write string property; level: read-only int property
class test_api : public PF::JSAPIAuto {
public:
    typedef boost::shared_ptr<test_api> ptr;
    static ptr make() { return boost::make_shared<test_api>(); }

    test_api();

    int count(int base, const std::string& text);
    std::string describe(const boost::optional<PF::variant>& value);
    std::string join(const std::string& text, int number, const boost::optional<bool>& flag);
    void keep(const PF::variant& value);
    void fail(const std::string& kind);

    std::string label() const { return m_label; }
    void set_label(const std::string& label) { m_label = label; }
    int level() const { return 7; }

    PF::variant kept;

private:
    std::string m_label = "start";
};

}  // namespace tirov_test
