#pragma once

#include <atomic>

namespace tirov {
namespace platform {

// Whether the module's process-wide objects (module_static) may go with its static objects (at
// its unload, or at process exit): only once a shut-down of the module has seen every thread of
// it end, and until it starts one again. Before that, or when the shut-down gave up on a
// thread, a worker or a late callback may still use them while the process exits. Any thread.
class module_statics {
public:
    static void set_releasable(bool releasable) { flag() = releasable; }
    static bool releasable() { return flag(); }

private:
    static std::atomic<bool>& flag() {
        static std::atomic<bool> value{false};
        return value;
    }
};

// A process-wide object of the module, made on first use and held by a function-local static:
//     static module_static<registry> instance(new registry);
//     return *instance;
// Freed with the module's static objects when module_statics says so; otherwise never, so that a
// thread the shut-down could not stop never meets it freed while the process exits. Without
// that, every unload of the module would lose it.
template <class T>
class module_static {
public:
    explicit module_static(T* made) : m_object(made) {}
    ~module_static() {
        if (module_statics::releasable()) delete m_object;
    }
    module_static(const module_static&) = delete;
    module_static& operator=(const module_static&) = delete;

    T& operator*() const { return *m_object; }
    T* operator->() const { return m_object; }
    T* get() const { return m_object; }

private:
    T* const m_object;
};

}  // namespace platform
}  // namespace tirov
