#pragma once

#include <boost/make_shared.hpp>
#include <string>
#include <utility>
#include <vector>

#include "ScriptingCore/JSObject.h"

namespace pf_test {

// One of the plug-in's own scriptable objects, as far as the conversions see it.
class fake_api : public PF::JSAPI {
public:
    explicit fake_api(std::string name) : m_name(std::move(name)) {}
    const std::string& name() const { return m_name; }

    void getMemberNames(std::vector<std::string>& names) const override { names.clear(); }
    PF::variant GetProperty(const std::string&) override { return PF::variant(); }
    PF::variant GetProperty(int) override { return PF::variant(); }

private:
    std::string m_name;
};

// A page object: named properties in the page's order, indexed elements, optionally one of the
// plug-in's objects inside, and a page failure at one element.
class fake_page_object : public PF::JSObject {
public:
    explicit fake_page_object(std::string name) : m_name(std::move(name)) {}
    const std::string& name() const { return m_name; }

    // A page array: "length" and the elements.
    static boost::shared_ptr<fake_page_object> array(const std::string& name,
                                                     const PF::VariantList& elements) {
        auto a = boost::make_shared<fake_page_object>(name);
        a->set("length", static_cast<int>(elements.size()));
        a->elements = elements;
        return a;
    }

    void set(const std::string& name, const PF::variant& value) {
        properties.push_back(std::make_pair(name, value));
    }

    void getMemberNames(std::vector<std::string>& names) const override {
        names.clear();
        for (const auto& p : properties) names.push_back(p.first);
    }
    PF::variant GetProperty(const std::string& name) override {
        if (name == failing_name) throw PF::invalid_member(name);
        for (const auto& p : properties)
            if (p.first == name) return p.second;
        return PF::variant_detail::empty();
    }
    PF::variant GetProperty(int index) override {
        ++index_reads;
        if (index == failing_index) throw PF::invalid_member(std::to_string(index));
        if (index < 0 || static_cast<std::size_t>(index) >= elements.size()) {
            return PF::variant_detail::empty();
        }
        return elements[index];
    }
    PF::JSAPIPtr getJSAPI() const override { return inner; }

    std::vector<std::pair<std::string, PF::variant>> properties;
    PF::VariantList elements;
    PF::JSAPIPtr inner;
    int failing_index = -1;
    std::string failing_name;
    int index_reads = 0;

private:
    std::string m_name;
};

typedef boost::shared_ptr<fake_page_object> fake_page_object_ptr;
typedef boost::shared_ptr<fake_api> fake_api_ptr;

}  // namespace pf_test
