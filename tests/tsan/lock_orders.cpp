// Lock orders as ThreadSanitizer sees them under the project's suppressions (tests/tsan.supp).
// CTest runs it in ThreadSanitizer builds only, with the suppression file itself:
//   plain-under-member-call  two plain mutexes taken A-then-B inside a member call on the main
//                            thread and B-then-A on a worker: a lock-order inversion that must
//                            be reported, a member call on the stack or not;
//   nested-zones             two scriptable objects whose members call each other's, so that
//                            their zone mutexes nest in both orders on the main thread alone:
//                            what the suppression is for, so nothing may be reported.
// The orders follow each other, so nothing deadlocks: ThreadSanitizer reports the orders.

#include <boost/make_shared.hpp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "ScriptingCore/JSAPIAuto.h"

namespace {

int plain_under_member_call() {
    static std::mutex a, b;
    const auto object = boost::make_shared<PF::JSAPIAuto>("object");
    object->registerMethod("nest", [](const PF::VariantList&) {
        std::lock_guard<std::mutex> first(a);
        std::lock_guard<std::mutex> second(b);
        return PF::variant();
    });
    object->Invoke("nest", PF::VariantList());
    std::thread worker([] {
        std::lock_guard<std::mutex> first(b);
        std::lock_guard<std::mutex> second(a);
    });
    worker.join();
    std::puts("plain mutexes taken in both orders");
    return 0;
}

int nested_zones() {
    const auto one = boost::make_shared<PF::JSAPIAuto>("one");
    const auto two = boost::make_shared<PF::JSAPIAuto>("two");
    // A member reading the other object, and one calling the other's method object, which
    // takes the target's zone as a page's call of a function object does.
    one->registerMethod("read",
                        [&two](const PF::VariantList&) { return two->GetProperty("value"); });
    two->registerMethod("call", [&one](const PF::VariantList&) {
        return one->GetMethodObject("toString")->Invoke("", PF::VariantList());
    });
    one->Invoke("read", PF::VariantList());
    two->Invoke("call", PF::VariantList());
    std::puts("zone mutexes nested in both orders");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "plain-under-member-call") == 0)
        return plain_under_member_call();
    if (argc == 2 && std::strcmp(argv[1], "nested-zones") == 0) return nested_zones();
    std::fprintf(stderr, "usage: %s plain-under-member-call | nested-zones\n", argv[0]);
    return 2;
}
