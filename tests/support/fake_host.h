#pragma once

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ScriptingCore/BrowserHost.h"
#include "support/fake_page_object.h"

namespace tirov_test {

// A browser host for the tests: the browser binding's part played by a page of fake objects.
//
// The page has a window object, window(), which the host's script evaluation fills: the text of
// the page helper function defines the helper on it (any other text changes nothing). The
// helper calls its target through a page timer: at once on the held road, from a GLib timeout
// of its delay on the main-loop road. Calls for the main thread travel one of two roads:
// - held: they wait in a queue until the test runs them (run_pending), on the host's main
//   thread;
// - main_loop: through the main-thread queue (PF::OneShotManager, this host registered as the
//   instance) to the GLib main loop, as the NPAPI host sends them; the test runs the loop.
// Made on the thread that plays the browser's main thread.
class fake_host : public PF::BrowserHost {
public:
    enum road { held, main_loop };

    static boost::shared_ptr<fake_host> make(road calls = held);
    explicit fake_host(road calls);
    // Shuts down unless that was done (the calls still pending run now and find the host gone),
    // and leaves the main-thread queue.
    ~fake_host() override;

    // Held road: runs the queued calls in order, also those queued meanwhile; how many ran.
    // What a call throws reaches the caller, the rest stays queued.
    std::size_t run_pending();
    std::size_t pending() const;
    // Refuse every schedule from now on, as a browser that will not take them does.
    void refuse_calls() { m_refuse = true; }

    // The page: its window (empty once removed: the browser gave none).
    const fake_page_object_ptr& window() const { return m_window; }
    void remove_window() { m_window.reset(); }
    // Every script text evaluated so far, in order.
    std::vector<std::string> scripts() const;
    // False: the page runs no script, so the helper's text defines nothing.
    std::atomic<bool> page_scripts{true};

    // One call of the page helper: its delay, target and method name ("" for the function).
    struct page_call {
        int delay;
        PF::JSObjectPtr func;
        std::string fname;
    };
    // Every call of the page helper so far, in order.
    std::vector<page_call> page_calls() const;
    int deferred_releases() const { return m_deferredReleases; }

    // The binding's part.
    void* getContextID() const override { return const_cast<fake_host*>(this); }
    // Wrappers of the window and of its "document" (null without them); the page holds no
    // element of the plug-in.
    PF::DOM::DocumentPtr getDOMDocument() override;
    PF::DOM::WindowPtr getDOMWindow() override;
    PF::DOM::ElementPtr getDOMElement() override { return PF::DOM::ElementPtr(); }
    PF::JSObjectPtr getDOMWindowObject() override { return m_window; }
    using PF::BrowserHost::evaluateJavaScript;
    // Records the text; the page helper's text defines the helper on the window. Without a
    // window: std::runtime_error "Cannot find HTML window".
    void evaluateJavaScript(const std::string& script) override;
    void shutdown() override;
    void DoDeferredRelease() override { ++m_deferredReleases; }
    bool DetectProxySettings(std::map<std::string, std::string>&, const std::string&) override {
        return false;
    }

protected:
    bool _scheduleAsyncCall(void (*func)(void*), void* userData) const override;
    PF::BrowserStreamPtr _createStream(const PF::BrowserStreamRequest&) override {
        return PF::BrowserStreamPtr();
    }
    PF::BrowserStreamPtr _createUnsolicitedStream(const PF::BrowserStreamRequest&) override {
        return PF::BrowserStreamPtr();
    }

private:
    typedef std::pair<void (*)(void*), void*> queued_call;

    // The page helper's side: records the call and returns the page timer's id.
    int page_helper_called(const page_call& call);

    const road m_road;
    fake_page_object_ptr m_window;
    mutable boost::mutex m_mutex;  // m_queue, m_scripts, m_page_calls
    mutable std::deque<queued_call> m_queue;
    std::vector<std::string> m_scripts;
    std::vector<page_call> m_page_calls;
    std::atomic<bool> m_refuse{false};
    std::atomic<int> m_deferredReleases{0};
    bool m_registered = false;  // in the main-thread queue
};

typedef boost::shared_ptr<fake_host> fake_host_ptr;

}  // namespace tirov_test
