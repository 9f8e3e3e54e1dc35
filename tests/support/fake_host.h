#pragma once

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

#include "ScriptingCore/BrowserHost.h"

namespace tirov_test {

// A browser host for the scripting tests. What other code schedules for the main thread waits in
// a queue until the test runs it (on its own thread, the host's main thread); a page call after
// a delay reaches the page object at once, as if its timer had fired.
class fake_host : public PF::BrowserHost {
public:
    static boost::shared_ptr<fake_host> make();
    // Calls still queued run now, so their records are freed; they find the host gone.
    ~fake_host() override;

    // Runs the queued calls in order, also those queued meanwhile; how many ran. What a call
    // throws reaches the caller, the rest stays queued.
    std::size_t run_pending();
    std::size_t pending() const;
    // Refuse every schedule from now on, as a host that has shut down does.
    void refuse_calls() { m_refuse = true; }
    // What the instance's destruction does to its host: later schedules are refused, and the
    // calls still queued run at once without reaching the page.
    void shut_down();

    struct page_call {
        int delay;
        PF::JSObjectPtr func;
    };

    // Calls func's method fname ("" for the function itself) with args at once; after
    // shut_down nothing, answering -1.
    int delayedInvoke(const int delay, const PF::JSObjectPtr& func, const PF::VariantList& args,
                      const std::string& fname = std::string()) override;
    // Every page call made so far, in order.
    std::vector<page_call> page_calls() const;

protected:
    bool _scheduleAsyncCall(void (*func)(void*), void* userData) const override;

private:
    typedef std::pair<void (*)(void*), void*> queued_call;

    mutable boost::mutex m_mutex;
    mutable std::deque<queued_call> m_queue;
    std::vector<page_call> m_page_calls;
    std::atomic<bool> m_refuse{false};
    std::atomic<bool> m_shut_down{false};
};

typedef boost::shared_ptr<fake_host> fake_host_ptr;

}  // namespace tirov_test
