// Readable type names, as conversion errors show them to page script.
#include "ScriptingCore/type_name.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "ScriptingCore/JSAPI.h"
#include "ScriptingCore/JSObject.h"
#include "ScriptingCore/variant.h"

namespace {

struct name_case {
    const std::type_info& type;
    const char* name;
};

const name_case name_cases[] = {
    {typeid(int), "int"},
    {typeid(unsigned long), "unsigned long"},
    {typeid(double), "double"},
    {typeid(bool), "bool"},
    {typeid(void), "void"},  // what an empty variant holds
    {typeid(std::string), "std::string"},
    {typeid(std::wstring), "std::wstring"},
    {typeid(PF::VariantList), "PF::VariantList"},
    {typeid(PF::VariantMap), "PF::VariantMap"},
    {typeid(PF::JSObjectPtr), "boost::shared_ptr<PF::JSObject>"},
    {typeid(PF::JSAPIPtr), "boost::shared_ptr<PF::JSAPI>"},
    {typeid(PF::variant_detail::null), "PF::variant_detail::null"},
    // The strings keep their short names inside other names too, before a '>' as well.
    {typeid(std::vector<std::string>), "std::vector<std::string, std::allocator<std::string> >"},
    {typeid(std::map<std::wstring, int>),
     "std::map<std::wstring, int, std::less<std::wstring>, std::allocator<std::pair<std::wstring "
     "const, int> > >"},
};

TEST(type_name, names_read_as_written_in_cpp) {
    for (const name_case& c : name_cases)
        EXPECT_STREQ(PF::readable_type_name(c.type), c.name) << c.type.name();
}

// Once per type: the same text each time, from any thread, first calls racing.
TEST(type_name, each_type_is_named_once_for_every_thread) {
    std::vector<const char*> first(std::size(name_cases));
    std::vector<std::vector<const char*>> seen(8, std::vector<const char*>(first.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < first.size(); ++i)
                seen[t][i] = PF::readable_type_name(name_cases[i].type);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = PF::readable_type_name(name_cases[i].type);
    for (const std::vector<const char*>& names : seen) EXPECT_EQ(names, first);
}

}  // namespace
