#pragma once

#include <boost/make_shared.hpp>
#include <string>
#include <utility>

#include "ScriptingCore/JSAPIAuto.h"
#include "support/fake_page_object.h"

namespace pf_test {

// One of the plug-in's own scriptable objects, as far as the conversions see it.
class fake_api : public PF::JSAPIAuto {
public:
    explicit fake_api(std::string name) : PF::JSAPIAuto(name), m_name(std::move(name)) {}
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

using tirov_test::fake_page_object;
using tirov_test::fake_page_object_ptr;
typedef boost::shared_ptr<fake_api> fake_api_ptr;

}  // namespace pf_test
