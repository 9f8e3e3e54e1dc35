// Page script's calls into a scriptable object, as the browser makes them: a method taking
// (int, string) called by name through JSAPIAuto::Invoke, with its arguments converted from script
// values, and property reads through JSAPIAuto::GetProperty; each on an object with few and with
// many members, so that the cost of finding a member shows how it grows. Beside them, the same
// conversions and the method called directly, without a lookup or a lock.
//
// Prints the median time per call of many batches.
//
//   scripting_bench [batches]

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PluginCore/FactoryBase.h"
#include "ScriptingCore/JSAPIAuto.h"
#include "bench/median_time.h"

namespace {

// The scripting layer logs through the factory; the benchmark logs nothing and makes no plug-in.
class bench_factory : public PF::FactoryBase {
public:
    PF::PluginCorePtr createPlugin(const std::string&) override { return PF::PluginCorePtr(); }
};

}  // namespace

PF::FactoryBasePtr getFactoryInstance() {
    static const PF::FactoryBasePtr factory = boost::make_shared<bench_factory>();
    return factory;
}

namespace {

const int calls_per_batch = 1000;

// A scriptable object with the measured members and `extra` more methods and properties.
class bench_api : public PF::JSAPIAuto {
public:
    explicit bench_api(int extra) : PF::JSAPIAuto("<bench>") {
        registerMethod("count", PF::make_method(this, &bench_api::count));
        registerProperty("level", PF::make_property(this, &bench_api::level));
        registerProperty("label", PF::make_property(this, &bench_api::label));
        for (int i = 0; i < extra; ++i) {
            const std::string n = std::to_string(i);
            if (i % 2) {
                registerMethod("method_" + n, PF::make_method(this, &bench_api::count));
            } else {
                registerProperty("property_" + n, PF::make_property(this, &bench_api::level));
            }
        }
    }
    __attribute__((noinline)) int count(int base, const std::string& text) {
        return base + static_cast<int>(text.size());
    }
    int level() const { return 7; }
    std::string label() const { return "a label"; }
};

volatile int sink;  // keeps the results alive

// `members` in all: the five every object has, the three measured, and more.
void measure(int members, int batches) {
    const auto api = boost::make_shared<bench_api>(members - 8);
    const PF::VariantList args{7, std::string("hello")};
    const std::string method = "count", level = "level", label = "label";

    const double invoke = bench::median_ns(batches, calls_per_batch,
                                           [&] { sink = api->Invoke(method, args).cast<int>(); });
    const double read_int = bench::median_ns(batches, calls_per_batch,
                                             [&] { sink = api->GetProperty(level).cast<int>(); });
    const double read_text = bench::median_ns(batches, calls_per_batch, [&] {
        sink = static_cast<int>(api->GetProperty(label).cast<std::string>().size());
    });
    const double direct = bench::median_ns(batches, calls_per_batch, [&] {
        sink = api->count(args[0].convert_cast<int>(), args[1].convert_cast<std::string>());
    });

    std::printf(
        "%4zu members  Invoke(count, [7, \"hello\"]) %6.1f ns  GetProperty(int) %6.1f ns  "
        "GetProperty(string) %6.1f ns  converted and called directly %5.1f ns\n",
        api->getMemberCount(), invoke, read_int, read_text, direct);
}

}  // namespace

int main(int argc, char** argv) {
#ifndef NDEBUG
    std::printf("warning: not an optimised build; the figures mean little\n");
#endif
    const int batches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2001;
    for (int members : {10, 200, 2000}) measure(members, batches);
    return 0;
}
