#include "webkit/adapter/main_thread_check.h"

#include <cstdio>

namespace tirov_webkit {

void main_thread_check::start() {
    m_main.store(std::this_thread::get_id());
}

void main_thread_check::expect_main(const char* call) {
    if (on_main()) return;
    // One write of the whole line: lines of threads that breach at once stay whole.
    std::fprintf(stderr, "tirov_webkit_adapter: breach: %s: called off the main thread\n", call);
}

}  // namespace tirov_webkit
