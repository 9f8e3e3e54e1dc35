// What page script's calls cost through the NPAPI bridge, made as the browser makes them on the
// class record of the page-visible object of a scriptable object (the tests' bridge_api):
//   - a property read: getProperty("count"), an int;
//   - a two-argument method call: invoke("add", 2, 3), the road of a browser that asks hasMethod
//     first, and getProperty("add") then invokeDefault(2, 3) on the function object it gives and
//     its release, the road of one that reads the member first (the project's host, Firefox);
// beside the same calls on the scriptable object itself (JSAPIAuto::GetProperty and Invoke with
// the arguments already converted). The browser's side is the project's host, which checks every
// call it serves (identifiers, memory, references), so its own cost is included as a browser's
// would be.
//
// Prints the median time per call of many batches.
//
//   bridge_bench [batches]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "NpapiCore/NPJavascriptObject.h"
#include "bench/median_time.h"
#include "bridge_api.h"
#include "page_run.h"

namespace {

const int calls_per_batch = 1000;

volatile int sink;  // keeps the results alive

int int_of(const NPVariant& value) {
    if (value.type != NPVariantType_Int32) throw std::runtime_error("not an Int32");
    return value.value.intValue;
}

int run(int batches) {
    bridge_test::page_run page;
    const PF::Npapi::NpapiBrowserHostPtr host = page.instance().host;
    const bridge_test::bridge_api::ptr api = bridge_test::bridge_api::make();
    NPObject* object = PF::Npapi::NPJavascriptObject::NewObject(host, api, false);
    NPClass* const klass = object->_class;
    const NPIdentifier count = host->GetStringIdentifier("count");
    const NPIdentifier add = host->GetStringIdentifier("add");
    NPVariant args[2];
    INT32_TO_NPVARIANT(2, args[0]);
    INT32_TO_NPVARIANT(3, args[1]);

    const double read = bench::median_ns(batches, calls_per_batch, [&] {
        NPVariant result;
        klass->getProperty(object, count, &result);
        sink = int_of(result);
    });
    const double invoke = bench::median_ns(batches, calls_per_batch, [&] {
        NPVariant result;
        klass->invoke(object, add, args, 2, &result);
        sink = int_of(result);
    });
    // The member read, the call of the function object it gives, and its release.
    const auto read_and_call = [&] {
        NPVariant function;
        klass->getProperty(object, add, &function);
        NPObject* f = function.value.objectValue;
        NPVariant result;
        f->_class->invokeDefault(f, args, 2, &result);
        sink = int_of(result);
        host->ReleaseVariantValue(&function);
    };
    // Each call gets a function object of its own: the browser lets go of it every time.
    const double read_and_call_anew = bench::median_ns(batches, calls_per_batch, read_and_call);
    // The page holds the function object, as the project's host does while the instance lives.
    NPVariant held;
    klass->getProperty(object, add, &held);
    const double read_and_call_held = bench::median_ns(batches, calls_per_batch, read_and_call);
    host->ReleaseVariantValue(&held);

    const PF::VariantList direct_args{2, 3};
    const double direct_read = bench::median_ns(
        batches, calls_per_batch, [&] { sink = api->GetProperty("count").cast<int>(); });
    const double direct_call = bench::median_ns(
        batches, calls_per_batch, [&] { sink = api->Invoke("add", direct_args).cast<int>(); });

    host->ReleaseObject(object);
    std::printf(
        "property read      getProperty(count)                %7.1f ns   "
        "JSAPIAuto::GetProperty %6.1f ns\n",
        read, direct_read);
    std::printf(
        "two-argument call  invoke(add, 2, 3)                 %7.1f ns   "
        "JSAPIAuto::Invoke      %6.1f ns\n",
        invoke, direct_call);
    std::printf(
        "                   getProperty(add), invokeDefault  %7.1f ns   "
        "(the page holding the function object)\n",
        read_and_call_held);
    std::printf(
        "                   getProperty(add), invokeDefault  %7.1f ns   "
        "(a new function object each call)\n",
        read_and_call_anew);
    const int status = page.finish();
    if (status != 0) std::fprintf(stderr, "the host reports:\n%s", page.output().c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef NDEBUG
    std::printf("warning: not an optimised build; the figures mean little\n");
#endif
    const int batches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1001;
    return run(batches);
}
