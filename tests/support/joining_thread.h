#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace tirov_test {

// A thread of a test that is joined when it goes. A test that leaves early while its thread
// runs (a failed ASSERT_*, an exception) then fails as a test does, instead of ending the whole
// program in std::terminate with its server processes left behind (or, for a boost::thread,
// leaving the thread to run on over the test's dead locals).
//
// `stop`, when given, ends the thread's work early: it runs when the thread goes (or is
// replaced) without having been joined, before the join, so that an early end does not wait
// for work the test meant to end itself (a release, a cancel, a close). join() runs nothing: the
// test has ended the work by then.
class joining_thread {
public:
    joining_thread() = default;
    template <class Work>
    explicit joining_thread(Work&& work, std::function<void()> stop = nullptr)
        : m_stop(std::move(stop)), m_thread(std::forward<Work>(work)) {}
    ~joining_thread() { stop_and_join(); }

    joining_thread(joining_thread&&) = default;
    joining_thread& operator=(joining_thread&& other) {
        stop_and_join();
        m_stop = std::move(other.m_stop);
        m_thread = std::move(other.m_thread);
        return *this;
    }

    void join() { m_thread.join(); }
    bool joinable() const { return m_thread.joinable(); }

private:
    void stop_and_join() {
        if (!m_thread.joinable()) return;
        if (m_stop) m_stop();
        m_thread.join();
    }

    std::function<void()> m_stop;
    std::thread m_thread;
};

}  // namespace tirov_test
