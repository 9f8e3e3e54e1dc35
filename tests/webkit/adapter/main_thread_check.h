#pragma once

#include <atomic>
#include <thread>

namespace tirov_webkit {

// Knows the browser's main thread (the one that initialises the plug-in) and reports each call
// that must come on it but comes on another: one line "tirov_webkit_adapter: breach: CALL:
// called off the main thread" on standard error, which fails the run.
// Any thread; start() on the main thread, before the module is loaded.
class main_thread_check {
public:
    void start();
    void expect_main(const char* call);
    bool on_main() const { return std::this_thread::get_id() == m_main.load(); }

private:
    std::atomic<std::thread::id> m_main{};
};

}  // namespace tirov_webkit
